# Run by cpack after it has made the package.  cpack counts Installed-Size
# from the sizes of its staging folder's folders, which differ between
# file systems (tmpfs, ext4): it is counted again here as dpkg counts it
# (each file's KiB rounded up, 1 for each other member), and the package is
# made again from its own tree, its times and modes kept, so that every
# build of the same source gives the same control fields and members.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${DPKG_DEB} --fsys-tarfile ${deb} COMMAND tar tvf - OUTPUT_VARIABLE members
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not list the members of ${deb}")
  endif()
  string(REPLACE "\n" ";" members "${members}")
  set(kib 0)
  foreach(member IN LISTS members)
    if(member MATCHES "^-[^ ]* +[^ ]+ +([0-9]+) ")
      math(EXPR kib "${kib} + (${CMAKE_MATCH_1} + 1023) / 1024")
    elseif(NOT member STREQUAL "")
      math(EXPR kib "${kib} + 1")
    endif()
  endforeach()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} -R ${deb} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not unpack ${deb}")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip -z9 -b ${tree} ${deb}.partial
                  OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not make ${deb} again")
  endif()
  file(RENAME ${deb}.partial ${deb})
  file(REMOVE_RECURSE ${tree})
endforeach()
