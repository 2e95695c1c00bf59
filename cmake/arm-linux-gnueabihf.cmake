# Cross-building tolvane for 32-bit ARM with hardware floating point (armhf): little-endian, 32-bit size_t, unsigned char, run under qemu-arm:
#   tests/cross_check.sh arm-linux-gnueabihf build
set(CROSS_TRIPLE arm-linux-gnueabihf)
set(CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
