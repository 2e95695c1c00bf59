# Cross-building tolvane for 64-bit IBM Z: big-endian with 64-bit size_t and long, run under qemu-s390x:
#   tests/cross_check.sh s390x-linux-gnu build
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
