# Cross-building tolvane for riscv64-linux-gnu: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh riscv64-linux-gnu build
set(CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
