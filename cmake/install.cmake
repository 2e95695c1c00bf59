# The install's bookkeeping, in three steps (tolvaneStep):
# - begin, before anything is installed: refuses a prefix or DESTDIR that
#   CMake would split as a list; makes the folders the install needs that
#   are not there yet, one by one from the top, each 0755 whatever the
#   umask and recorded as soon as it is made; writes the user's README with
#   the folders of the prefix this install uses (never the DESTDIR);
# - record, after each install rule: the files that rule put in place, so
#   that what a failed install left is recorded too;
# - uninstall, run by the uninstall target: for the DESTDIR it is given
#   only, removes the recorded files one by one, then each recorded folder
#   that is empty, deepest first, with rmdir, which never removes a folder
#   holding anything; and drops those lines from the record.  So it never
#   removes what another install under another DESTDIR put there, a folder
#   that was there before, nor anything the user put into a folder the
#   install made.
# The record (tolvaneRecord) has one line per file and folder: the DESTDIR
# as given, its absolute folder, "file" or "folder", and the path, each
# path in one normal form (absolute, no "//", ".", ".." or trailing slash),
# tab-separated.  cpack's installs into its staging folder are not
# recorded.
cmake_policy(VERSION 3.25)  # install scripts start with no policy set

# PATH in the normal form, made absolute against the current folder unless
# RELATIVE is given.
function(tolvane_normal var path)
  if(NOT ARGV2 STREQUAL "RELATIVE")
    get_filename_component(path "${path}" ABSOLUTE)
  endif()
  cmake_path(SET path NORMALIZE "${path}")
  if(path MATCHES "^(.+)/$")
    set(path "${CMAKE_MATCH_1}")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

set(destdir "$ENV{DESTDIR}")
set(destdirFolder "")
if(NOT destdir STREQUAL "")
  tolvane_normal(destdirFolder "${destdir}")
endif()
set(staging OFF)
if(destdir MATCHES "/_CPack_Packages/")
  set(staging ON)
endif()

function(tolvane_record kind path)
  if(NOT staging)
    file(APPEND "${tolvaneRecord}" "${destdir}\t${destdirFolder}\t${kind}\t${path}\n")
  endif()
endfunction()

if(tolvaneStep STREQUAL "begin")
  foreach(value IN ITEMS "${CMAKE_INSTALL_PREFIX}" "${destdir}")
    if(value MATCHES ";")
      message(FATAL_ERROR "tolvane cannot be installed into '${value}': CMake splits a path "
                          "holding ';' into a list, so its files would go elsewhere; "
                          "nothing was installed")
    endif()
  endforeach()
  set(tolvaneRecorded 0)
  foreach(name BINDIR MANDIR DOCDIR)
    list(POP_FRONT tolvaneDirs dir)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    tolvane_normal(${name} "${dir}")  # for the README: the prefix's paths
    set(folder "${destdirFolder}${${name}}")
    if(name STREQUAL "MANDIR")
      string(APPEND folder "/man1")
    endif()
    # The folders to make, found from the bottom and made from the top.
    set(missing "")
    while(NOT EXISTS "${folder}" AND NOT IS_SYMLINK "${folder}")
      list(PREPEND missing "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
    foreach(folder IN LISTS missing)
      file(MAKE_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      tolvane_record(folder "${folder}")
    endforeach()
  endforeach()
  configure_file("${tolvaneReadme}" "${tolvaneReadmeOut}" @ONLY)

elseif(tolvaneStep STREQUAL "record")
  list(LENGTH CMAKE_INSTALL_MANIFEST_FILES installed)
  while(tolvaneRecorded LESS installed)
    list(GET CMAKE_INSTALL_MANIFEST_FILES ${tolvaneRecorded} file)
    tolvane_normal(file "${destdirFolder}/${file}")
    tolvane_record(file "${file}")
    math(EXPR tolvaneRecorded "${tolvaneRecorded} + 1")
  endwhile()

elseif(tolvaneStep STREQUAL "uninstall")
  set(record "")
  if(EXISTS "${tolvaneRecord}")
    file(STRINGS "${tolvaneRecord}" record)
  endif()
  # A relative DESTDIR is resolved by the record: the uninstall runs in the
  # build folder, not where the install was run, so the folder it named
  # then is looked up by the DESTDIR as given.
  if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
    tolvane_normal(given "${destdir}" RELATIVE)
    set(candidates "")
    foreach(line IN LISTS record)
      if(line MATCHES "^([^\t]*)\t([^\t]*)\t")
        tolvane_normal(recorded "${CMAKE_MATCH_1}" RELATIVE)
        if(recorded STREQUAL given)
          list(APPEND candidates "${CMAKE_MATCH_2}")
        endif()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    list(LENGTH candidates count)
    if(count GREATER 1)
      string(REPLACE ";" "', '" candidates "${candidates}")
      message(FATAL_ERROR "DESTDIR '${destdir}' named several folders when installing "
                          "('${candidates}'): give the one to uninstall as an absolute path")
    endif()
    set(destdirFolder "${candidates}")
  endif()
  set(files "")
  set(folders "")
  set(kept "")
  foreach(line IN LISTS record)
    set(mine OFF)
    if(line MATCHES "^[^\t]*\t([^\t]*)\t(file|folder)\t(.+)$")
      if("${CMAKE_MATCH_1}" STREQUAL "${destdirFolder}")  # read after the match, not before
        set(mine ON)
        list(APPEND ${CMAKE_MATCH_2}s "${CMAKE_MATCH_3}")
      endif()
    endif()
    if(NOT mine)
      string(APPEND kept "${line}\n")
    endif()
  endforeach()
  if(NOT files AND NOT folders)
    message(FATAL_ERROR "nothing was installed from this build under DESTDIR '${destdir}'")
  endif()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    else()
      message(STATUS "Already gone: ${file}")
    endif()
  endforeach()
  # Deepest first, by the number of path components.
  list(REMOVE_DUPLICATES folders)
  set(byDepth "")
  foreach(folder IN LISTS folders)
    string(REGEX MATCHALL "/" slashes "${folder}")
    list(LENGTH slashes depth)
    math(EXPR depth "1000 + ${depth}")
    list(APPEND byDepth "${depth}/${folder}")
  endforeach()
  list(SORT byDepth ORDER DESCENDING)
  foreach(entry IN LISTS byDepth)
    string(REGEX REPLACE "^[0-9]+/" "" folder "${entry}")
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        message(STATUS "Keeping the folder ${folder}: it holds what this install did not put there")
      else()
        message(STATUS "Removing the folder ${folder}")
      endif()
    endif()
  endforeach()
  file(WRITE "${tolvaneRecord}" "${kept}")
endif()
