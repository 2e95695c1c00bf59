# Cross-building tolvane for 64-bit SPARC: big-endian, signed char, run under qemu-sparc64:
#   tests/cross_check.sh sparc64-linux-gnu build
set(CROSS_TRIPLE sparc64-linux-gnu)
set(CROSS_QEMU qemu-sparc64)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
