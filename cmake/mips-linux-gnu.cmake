# Cross-building tolvane for 32-bit big-endian MIPS: 32-bit size_t, signed char, run under qemu-mips:
#   tests/cross_check.sh mips-linux-gnu build
set(CROSS_TRIPLE mips-linux-gnu)
set(CROSS_QEMU qemu-mips)
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
