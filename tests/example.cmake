# Converts the bundled example with the program and compares the rows and
# what it prints with the expected ones; needs nothing but CMake.
# cmake -DTOLVANE=PROGRAM -DEXAMPLES=FOLDER -DWORK=FOLDER -P example.cmake
# A program that another runs (node tolvane.js) is run by the one that
# the environment's TOLVANE_RUNNER names.
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND $ENV{TOLVANE_RUNNER} "${TOLVANE}" "${EXAMPLES}/ftplist.txt" "${WORK}/ftplist.out"
                OUTPUT_FILE "${WORK}/ftplist.stdout" ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "the example gave exit status ${status} and '${errors}' on standard error")
endif()
foreach(result ftplist.out:ftplist.expected ftplist.stdout:ftplist.stdout)
  string(REPLACE ":" ";" pair "${result}")
  list(GET pair 0 got)
  list(GET pair 1 want)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${got}" "${EXAMPLES}/${want}"
                  RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${WORK}/${got} differs from ${EXAMPLES}/${want}")
  endif()
endforeach()
message(STATUS "the example converts to the expected rows and messages")
