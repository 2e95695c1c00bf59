# Removes the folders of tests that were killed at their time bound, whose
# own clean-up never ran: a test's folders are named tolvane-test-PID-...,
# and a PID that no longer runs has no folder to keep.  Run by CTest after
# every test of the suite.
set(temp "$ENV{TMPDIR}")
if(temp STREQUAL "")
  set(temp "/tmp")
endif()
file(GLOB left LIST_DIRECTORIES true "${temp}/tolvane-test-*")
foreach(folder IN LISTS left)
  if(folder MATCHES "/tolvane-test-([0-9]+)-[^/]*$")
    if(NOT EXISTS "/proc/${CMAKE_MATCH_1}")  # read after the match, not before
      message(STATUS "Removing ${folder}, left by a test that was killed")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
