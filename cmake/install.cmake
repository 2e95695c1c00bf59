# The install's bookkeeping, in three steps (tolvaneStep):
# - begin, before anything is installed: which folders the install will
#   make (those not there yet), and the user's README with the folders of
#   the prefix this install uses;
# - end, after: the files installed and those folders, appended to the
#   record (tolvaneRecord), one line each: the DESTDIR, a tab, "file" or
#   "folder", a tab, the whole path;
# - uninstall, run by the uninstall target: for the DESTDIR it is given
#   only, removes the recorded files, then the recorded folders that are
#   left empty, deepest first, and drops those lines from the record.  So
#   it never removes what another install under another DESTDIR put there,
#   nor a folder that was there before.
# cpack's installs into its staging folder are not recorded.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(destdir "$ENV{DESTDIR}")

if(tolvaneStep STREQUAL "begin")
  set(tolvaneMade "")
  foreach(name BINDIR MANDIR DOCDIR)
    list(POP_FRONT tolvaneDirs dir)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    set(${name} "${dir}")  # for the README
    set(folder "${destdir}${dir}")
    if(name STREQUAL "MANDIR")
      string(APPEND folder "/man1")
    endif()
    while(NOT EXISTS "${folder}")
      list(APPEND tolvaneMade "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  configure_file("${tolvaneReadme}" "${tolvaneReadmeOut}" @ONLY)

elseif(tolvaneStep STREQUAL "end" AND NOT destdir MATCHES "/_CPack_Packages/")
  set(lines "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(APPEND lines "${destdir}\tfile\t${destdir}${file}\n")
  endforeach()
  foreach(folder IN LISTS tolvaneMade)
    string(APPEND lines "${destdir}\tfolder\t${folder}\n")
    # mkdir left the installer's umask on it.
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(APPEND "${tolvaneRecord}" "${lines}")

elseif(tolvaneStep STREQUAL "uninstall")
  set(record "")
  if(EXISTS "${tolvaneRecord}")
    file(STRINGS "${tolvaneRecord}" record)
  endif()
  set(files "")
  set(folders "")
  set(kept "")
  foreach(line IN LISTS record)
    set(mine OFF)
    if(line MATCHES "^([^\t]*)\t(file|folder)\t(.+)$")
      if("${CMAKE_MATCH_1}" STREQUAL "${destdir}")  # read after the match, not before
        set(mine ON)
        list(APPEND ${CMAKE_MATCH_2}s "${CMAKE_MATCH_3}")
      endif()
    endif()
    if(NOT mine)
      string(APPEND kept "${line}\n")
    endif()
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "nothing was installed from this build under DESTDIR '${destdir}'")
  endif()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      message(STATUS "Removing the folder ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(WRITE "${tolvaneRecord}" "${kept}")
endif()
cmake_policy(POP)
