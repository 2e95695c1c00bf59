# Cross-building tolvane for 32-bit PA-RISC: big-endian, signed char, no stack protector, run under qemu-hppa:
#   tests/cross_check.sh hppa-linux-gnu build
set(CROSS_TRIPLE hppa-linux-gnu)
set(CROSS_QEMU qemu-hppa)
set(CMAKE_SYSTEM_PROCESSOR hppa)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
