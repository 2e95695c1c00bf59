# Shared part of the toolchain files for Linux on other processors, with
# Debian's cross compilers (g++-<triple>) and qemu user mode (qemu-user).
# The including file sets CROSS_TRIPLE; the processor and the qemu program
# that runs it are that triple's line of packaging/targets.tsv.
#
# The program is linked statically, so qemu runs it with no sysroot; with
# -DCROSS_DYNAMIC=ON it is linked against the cross sysroot's shared C
# library instead, as a test that preloads a library needs.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../packaging/targets.tsv crossTarget REGEX "^[^#\t]*\t[^\t]*\t${CROSS_TRIPLE}\t")
if(NOT crossTarget MATCHES "^[^\t]*\t[^\t]*\t[^\t]*\t([^\t]+)\t([^\t]+)\t")
  message(FATAL_ERROR "packaging/targets.tsv has no line for ${CROSS_TRIPLE}")
endif()
set(CROSS_QEMU ${CMAKE_MATCH_1})
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_2})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

option(CROSS_DYNAMIC "Link against the cross sysroot's shared libraries" OFF)
if(CROSS_DYNAMIC)
  # The sysroot is where the cross compiler finds its C library.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
                  OUTPUT_VARIABLE crossLibc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(crossLibc "${crossLibc}" REALPATH)
  get_filename_component(crossSysroot "${crossLibc}" DIRECTORY)
  get_filename_component(crossSysroot "${crossSysroot}" DIRECTORY)
  set(CMAKE_FIND_ROOT_PATH ${crossSysroot})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU} -L ${crossSysroot})
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU})
endif()
