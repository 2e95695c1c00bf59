# Cross-building tolvane for powerpc-linux-gnu: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh powerpc-linux-gnu build
set(CROSS_TRIPLE powerpc-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
