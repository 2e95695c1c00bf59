# Cross-building tolvane for 64-bit little-endian MIPS (mips64el): signed char, run under qemu-mips64el:
#   tests/cross_check.sh mips64el-linux-gnuabi64 build
set(CROSS_TRIPLE mips64el-linux-gnuabi64)
set(CROSS_QEMU qemu-mips64el)
set(CMAKE_SYSTEM_PROCESSOR mips64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
