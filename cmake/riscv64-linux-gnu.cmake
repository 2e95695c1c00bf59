# Cross-building tolvane for 64-bit RISC-V: little-endian, unsigned char, run under qemu-riscv64:
#   tests/cross_check.sh riscv64-linux-gnu build
set(CROSS_TRIPLE riscv64-linux-gnu)
set(CROSS_QEMU qemu-riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
