# Read by cpack before it makes the package.  Every time the package holds
# is SOURCE_DATE_EPOCH, so two builds of the same source give the same
# bytes: the one given, else the time of the last commit of the source,
# else (a source tarball, no git) the commit's time the tarball carries in
# packaging/source-date-epoch, else the date of the changelog's entry.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  execute_process(COMMAND git -C "${CPACK_TOLVANE_SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE noGit)
  # Only the source's own repository counts, not one it was unpacked in.
  if(noGit EQUAL 0 AND EXISTS "${top}" AND top STREQUAL CPACK_TOLVANE_SOURCE_DIR)
    execute_process(COMMAND git -C "${CPACK_TOLVANE_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$" AND EXISTS "${CPACK_TOLVANE_SOURCE_DIR}/packaging/source-date-epoch")
    file(STRINGS "${CPACK_TOLVANE_SOURCE_DIR}/packaging/source-date-epoch" epoch LIMIT_COUNT 1)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(STRINGS "${CPACK_TOLVANE_SOURCE_DIR}/packaging/changelog" trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^.*>  " "" released "${trailer}")
    execute_process(COMMAND date -u -d "${released}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no time for the package: set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
