# Removes the files an install put in place (as its manifest lists them),
# then the folders that install made, when they are empty: no folder that
# was there before it.  Run by the uninstall target:
#   cmake --build build --target uninstall
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing was installed from this build (no ${MANIFEST})")
endif()
file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
set(made "")
if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" made)
endif()
# Deepest first, so that a folder is tried after the ones inside it.
list(REMOVE_DUPLICATES made)
list(SORT made ORDER DESCENDING)
foreach(folder IN LISTS made)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    message(STATUS "Removing the folder ${folder}")
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
file(REMOVE "${FOLDERS}")
