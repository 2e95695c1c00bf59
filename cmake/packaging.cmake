# Installing tolvane, and the Debian package made from the same install.
# Included by the top-level CMakeLists.txt.

include(GNUInstallDirs)
# Before anything is installed: which of the folders it goes into are not
# there yet, so that uninstalling removes those and no others.
install(CODE "
  set(made \"\")
  foreach(dir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
    if(IS_ABSOLUTE \"\${dir}\")
      set(folder \"\$ENV{DESTDIR}\${dir}\")
    else()
      set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    while(NOT EXISTS \"\${folder}\")
      list(APPEND made \"\${folder}\")
      get_filename_component(folder \"\${folder}\" DIRECTORY)
    endwhile()
  endforeach()
  file(WRITE \"${CMAKE_BINARY_DIR}/install_folders.txt\" \"\")
  foreach(folder IN LISTS made)
    file(APPEND \"${CMAKE_BINARY_DIR}/install_folders.txt\" \"\${folder}\\n\")
  endforeach()
")
install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page and the changelog are installed compressed, as Debian
# wants them; -n keeps the name and time out, so the package is the same
# from every build.
find_program(GZIP gzip REQUIRED)
foreach(doc man/tolvane.1 packaging/changelog)
  get_filename_component(docName ${doc} NAME)
  add_custom_command(OUTPUT ${docName}.gz
    COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${doc} > ${docName}.gz
    DEPENDS ${doc} VERBATIM)
  list(APPEND compressedDocs ${CMAKE_CURRENT_BINARY_DIR}/${docName}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressedDocs})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tolvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The installed README is the user's (what the program does, the example
# beside it, the manual); the one at the top of the source is the build's.
install(FILES packaging/README packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
              examples/ftplist.txt examples/ftplist.expected examples/ftplist.stdout
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Removes what the install put in place, and the folders it made:
# cmake --build build --target uninstall
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  VERBATIM)

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_CONTACT "The tolvane developers <developers@tolvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert an FTP site list in DOS text to quoted-comma rows")
set(CPACK_PACKAGE_DESCRIPTION [[
tolvane turns a list of FTP site entries kept in a DOS text file, written
as keyword lines after a BEGIN_FTP_LIST line, into a flat file with one
quoted-comma row per entry, ready to load into a spreadsheet, a database
or a script. It warns about keywords it does not know and reports the
longest text of every field.]])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
# Run by cpack: the time every file and member of the package carries, and
# what only the package holds (the lintian override, which means nothing
# to a plain install).
set(CPACK_TOLVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-time.cmake)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-files.cmake)
include(CPack)
