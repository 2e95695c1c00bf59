# Cross-building tolvane for 32-bit x86 (i386): little-endian, 32-bit size_t, signed char, large files through 64-bit offsets, run under qemu-i386:
#   tests/cross_check.sh i686-linux-gnu build
set(CROSS_TRIPLE i686-linux-gnu)
set(CROSS_QEMU qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
