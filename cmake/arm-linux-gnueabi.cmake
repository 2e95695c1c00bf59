# Cross-building tolvane for arm-linux-gnueabi: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh arm-linux-gnueabi build
set(CROSS_TRIPLE arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
