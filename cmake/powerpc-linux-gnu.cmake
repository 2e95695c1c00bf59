# Cross-building tolvane for 32-bit PowerPC: big-endian with 32-bit size_t and long, run under qemu-ppc:
#   tests/cross_check.sh powerpc-linux-gnu build
set(CROSS_TRIPLE powerpc-linux-gnu)
set(CROSS_QEMU qemu-ppc)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
