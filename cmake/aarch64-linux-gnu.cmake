# Cross-building tolvane for 64-bit ARM: the portable line reader on an ARM processor, run under qemu-aarch64:
#   tests/cross_check.sh aarch64-linux-gnu build
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
