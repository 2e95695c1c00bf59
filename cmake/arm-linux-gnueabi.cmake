# Cross-building tolvane for 32-bit ARM with software floating point (armel): little-endian, 32-bit size_t, unsigned char, run under qemu-arm:
#   tests/cross_check.sh arm-linux-gnueabi build
set(CROSS_TRIPLE arm-linux-gnueabi)
set(CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
