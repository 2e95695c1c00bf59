# The install's bookkeeping, in three steps (tolvaneStep):
# - begin, before anything is installed: refuses a prefix or DESTDIR that
#   holds a character CMake or the record cannot carry (a newline, [, ],
#   \ or ;); records the folders the install may put things in (the
#   prefix and its install folders, within the DESTDIR); makes the folders
#   the install needs that are not there yet, one by one from the top,
#   each 0755 whatever the umask and recorded as soon as it is made;
#   writes the user's README with the folders of the prefix this install
#   uses (never the DESTDIR);
# - record, after each install rule: the files that rule put in place, so
#   that what a failed install left is recorded too;
# - uninstall, run by the uninstall target: for the DESTDIR it is given
#   only, removes the recorded files one by one, then each recorded folder
#   that is empty, deepest first, with rmdir, which never removes a folder
#   holding anything.  It removes only what lies within the folders its
#   install recorded (a folder also where it lies above them: the install
#   made it on the way down); a line that does not parse or lies outside
#   is kept, said, and fails the uninstall.  The record is rewritten
#   (under a temporary name, then renamed) without the lines of what went;
#   a file that could not be removed keeps its line, and so do the folders
#   that hold it, for the next uninstall.  So it never removes what another
#   install under another DESTDIR put there, a folder that was there
#   before, nor anything the user put into a folder the install made.
# The record (tolvaneRecord) has one line per file and folder: the DESTDIR
# as given, its absolute folder, "within", "folder" or "file", and the
# path, each path in one normal form (absolute, no "//", ".", ".." or
# trailing slash), tab-separated.  cpack's installs into its staging
# folder are not recorded.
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

# Why a path holding each character cannot be installed into.
set(refusedNewline "the install record holds one path a line, so the uninstall would read it as two")
set(refusedSemicolon "CMake splits a path holding ';' into a list, so its files would go elsewhere")
set(refusedBracket "CMake takes '[' and ']' in a path for brackets that keep a list from being split, \
so its files would go elsewhere")
set(refusedBackslash "CMake reads '\\' in a path as an escape, so its files would go elsewhere")

if(tolvaneStep STREQUAL "begin")
  foreach(what IN ITEMS prefix DESTDIR)
    if(what STREQUAL "prefix")
      set(value "${CMAKE_INSTALL_PREFIX}")
    else()
      set(value "${destdir}")
    endif()
    foreach(c Newline Semicolon Bracket Backslash)
      if((c STREQUAL "Newline" AND value MATCHES "\n") OR (c STREQUAL "Semicolon" AND value MATCHES ";") OR
         (c STREQUAL "Bracket" AND value MATCHES "[][]") OR (c STREQUAL "Backslash" AND value MATCHES "[\\\\]"))
        string(REPLACE "\n" "\\n" shown "${value}")
        message(FATAL_ERROR "tolvane cannot be installed into the ${what} '${shown}': ${refused${c}}; "
                            "nothing was installed (a prefix may hold any character but a newline, [, ], \\ and ;)")
      endif()
    endforeach()
  endforeach()
  set(tolvaneRecorded 0)
  tolvane_normal(prefixFolder "${CMAKE_INSTALL_PREFIX}")
  tolvane_record(within "${destdirFolder}${prefixFolder}")
  foreach(name BINDIR MANDIR DOCDIR)
    list(POP_FRONT tolvaneDirs dir)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    tolvane_normal(${name} "${dir}")  # for the README: the prefix's paths
    set(folder "${destdirFolder}${${name}}")
    tolvane_record(within "${folder}")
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
  set(content "")
  if(EXISTS "${tolvaneRecord}")
    file(READ "${tolvaneRecord}" content)
  endif()
  # The record is read line by line as text, never as a CMake list: a line
  # someone wrote into it may hold anything.  Each line that parses, and
  # whose path holds none of the characters an install refuses, is kept in
  # lineN (its fields in destdirN, folderN, kindN, pathN); lines 0 to n - 1.
  set(n 0)
  set(parsed "")  # the numbers of the lines that parse
  while(NOT content STREQUAL "")
    string(FIND "${content}" "\n" lf)
    if(lf LESS 0)
      set(line "${content}")
      set(content "")
    else()
      string(SUBSTRING "${content}" 0 ${lf} line)
      math(EXPR lf "${lf} + 1")
      string(SUBSTRING "${content}" ${lf} -1 content)
    endif()
    set(line${n} "${line}")
    if(line MATCHES "^([^]\t;[\\\\]*)\t(/?[^]\t;[\\\\]*)\t(within|folder|file)\t(/[^]\t;[\\\\]*)$")
      set(destdir${n} "${CMAKE_MATCH_1}")
      set(folder${n} "${CMAKE_MATCH_2}")
      set(kind${n} "${CMAKE_MATCH_3}")
      set(path${n} "${CMAKE_MATCH_4}")
      list(APPEND parsed ${n})
    endif()
    math(EXPR n "${n} + 1")
  endwhile()
  # A relative DESTDIR is resolved by the record: the uninstall runs in the
  # build folder, not where the install was run, so the folder it named
  # then is looked up by the DESTDIR as given, both in the normal form
  # ("rel/", "./rel" and "rel" are one).
  if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
    tolvane_normal(given "${destdir}" RELATIVE)
    set(candidates "")
    foreach(i IN LISTS parsed)
      tolvane_normal(recorded "${destdir${i}}" RELATIVE)
      if(recorded STREQUAL given)
        list(APPEND candidates "${folder${i}}")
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
  # The lines of this DESTDIR, and the folders its installs recorded as
  # theirs to put things in.
  set(mine "")
  set(within "")
  foreach(i IN LISTS parsed)
    if("${folder${i}}" STREQUAL "${destdirFolder}")  # read after the match, not before
      list(APPEND mine ${i})
      if(kind${i} STREQUAL "within")
        list(APPEND within "${path${i}}")
      endif()
    endif()
  endforeach()
  if(NOT mine)
    message(FATAL_ERROR "nothing was installed from this build under DESTDIR '${destdir}'")
  endif()
  # A file lies within one of those folders; a folder within one, or above
  # one (made on the way down to it).
  set(files "")
  set(folders "")
  set(refused "")
  foreach(i IN LISTS mine)
    set(inside OFF)
    foreach(root IN LISTS within)
      string(FIND "${path${i}}/" "${root}/" at)
      string(FIND "${root}/" "${path${i}}/" above)
      if((at EQUAL 0 AND (kind${i} STREQUAL "folder" OR NOT path${i} STREQUAL root)) OR
         (above EQUAL 0 AND kind${i} STREQUAL "folder"))
        set(inside ON)
      endif()
    endforeach()
    if(kind${i} STREQUAL "within")
    elseif(inside)
      list(APPEND ${kind${i}}s ${i})
    else()
      list(APPEND refused ${i})
    endif()
  endforeach()
  set(gone "")  # the lines whose file or folder is removed
  foreach(i IN LISTS files)
    set(file "${path${i}}")
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    else()
      message(STATUS "Already gone: ${file}")
    endif()
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Keeping ${file}: it could not be removed")
      list(APPEND refused ${i})
    else()
      list(APPEND gone ${i})
    endif()
  endforeach()
  # Deepest first, by the number of path components.
  set(byDepth "")
  foreach(i IN LISTS folders)
    string(REGEX MATCHALL "/" slashes "${path${i}}")
    list(LENGTH slashes depth)
    math(EXPR depth "1000 + ${depth}")
    list(APPEND byDepth "${depth}/${i}")
  endforeach()
  list(SORT byDepth ORDER DESCENDING)
  foreach(entry IN LISTS byDepth)
    string(REGEX REPLACE "^[0-9]+/" "" i "${entry}")
    set(folder "${path${i}}")
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        message(STATUS "Keeping the folder ${folder}: it holds what this install did not put there")
      else()
        message(STATUS "Removing the folder ${folder}")
      endif()
    endif()
    # A folder kept for the user's files in it is theirs now; one kept for
    # a file of the install's that could not go stays in the record.
    set(holdsKept OFF)
    foreach(k IN LISTS refused)
      string(FIND "${path${k}}" "${folder}/" at)
      if(at EQUAL 0)
        set(holdsKept ON)
      endif()
    endforeach()
    if(NOT holdsKept)
      list(APPEND gone ${i})
    endif()
  endforeach()
  # What is left of this DESTDIR's record: its folders to put things in,
  # dropped with the last line they stood for.
  set(left OFF)
  foreach(i IN LISTS files folders)
    if(NOT i IN_LIST gone)
      set(left ON)
    endif()
  endforeach()
  set(kept "")
  math(EXPR last "${n} - 1")
  if(n GREATER 0)
    foreach(i RANGE ${last})
      if(i IN_LIST gone OR (NOT left AND i IN_LIST mine AND kind${i} STREQUAL "within"))
        continue()
      endif()
      string(APPEND kept "${line${i}}\n")
    endforeach()
  endif()
  file(WRITE "${tolvaneRecord}.tmp" "${kept}")
  file(RENAME "${tolvaneRecord}.tmp" "${tolvaneRecord}")
  set(said "")
  foreach(i IN LISTS refused)
    string(APPEND said "\n  ${path${i}}")
  endforeach()
  if(n GREATER 0)
    foreach(i RANGE ${last})
      if(NOT i IN_LIST parsed)
        string(APPEND said "\n  a line that does not parse: ${line${i}}")
      endif()
    endforeach()
  endif()
  if(NOT said STREQUAL "")
    message(FATAL_ERROR "the record names what lies outside the folders its install recorded, what "
                        "does not parse or what could not be removed; kept, and left in "
                        "${tolvaneRecord}:${said}")
  endif()
endif()
