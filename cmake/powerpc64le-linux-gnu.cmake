# Cross-building tolvane for 64-bit little-endian PowerPC (ppc64el): unsigned char, run under qemu-ppc64le:
#   tests/cross_check.sh powerpc64le-linux-gnu build
set(CROSS_TRIPLE powerpc64le-linux-gnu)
set(CROSS_QEMU qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
