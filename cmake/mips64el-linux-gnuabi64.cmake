# Cross-building tolvane for mips64el-linux-gnuabi64: the processor, the qemu program that
# runs it and what it covers are its line in packaging/targets.tsv.
#   tests/cross_check.sh mips64el-linux-gnuabi64 build
set(CROSS_TRIPLE mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
