# Cross-building tolvane for i686-linux-gnu: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh i686-linux-gnu build
set(CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
