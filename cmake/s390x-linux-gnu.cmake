# Cross-building tolvane for s390x-linux-gnu: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh s390x-linux-gnu build
set(CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
