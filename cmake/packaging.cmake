# Installing tolvane, and the Debian package made from the same install.
# Included by the top-level CMakeLists.txt.

include(GNUInstallDirs)
# Folders an install makes are 0755 whatever the umask of whoever installs
# or packages (install() itself gives files 0644 and the program 0755).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual page carries the version of project().
configure_file(man/tolvane.1.in ${CMAKE_BINARY_DIR}/tolvane.1 @ONLY)

# Run at install time, before and between the rules below (see
# cmake/install.cmake): the folders are made 0755, what this install puts
# in place is recorded for the uninstall target as it goes, and the user's
# README names the folders of the prefix given when installing.
set(installSettings "
  set(tolvaneRecord \"${CMAKE_BINARY_DIR}/install_record.txt\")
  set(tolvaneReadme \"${PROJECT_SOURCE_DIR}/packaging/README.in\")
  set(tolvaneReadmeOut \"${CMAKE_BINARY_DIR}/README.installed\")
  set(tolvaneDirs \"${CMAKE_INSTALL_BINDIR};${CMAKE_INSTALL_MANDIR};${CMAKE_INSTALL_DOCDIR}\")")
install(CODE "${installSettings}
  set(tolvaneStep begin)
  include(\"${PROJECT_SOURCE_DIR}/cmake/install.cmake\")")
set(recordInstalled "set(tolvaneStep record)
  include(\"${PROJECT_SOURCE_DIR}/cmake/install.cmake\")")

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "${recordInstalled}")
# The manual page and the changelog are installed compressed, as Debian
# wants them; -n keeps the name and time out, so the package is the same
# from every build.
find_program(GZIP gzip REQUIRED)
foreach(doc ${CMAKE_BINARY_DIR}/tolvane.1 ${PROJECT_SOURCE_DIR}/packaging/changelog)
  get_filename_component(docName ${doc} NAME)
  add_custom_command(OUTPUT ${docName}.gz
    COMMAND ${GZIP} -9n -c ${doc} > ${docName}.gz
    DEPENDS ${doc} VERBATIM)
  list(APPEND compressedDocs ${CMAKE_CURRENT_BINARY_DIR}/${docName}.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressedDocs})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tolvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(CODE "${recordInstalled}")
# The installed README is the user's (what the program does, the example
# beside it, the manual); the one at the top of the source is the build's.
install(FILES ${CMAKE_BINARY_DIR}/README.installed DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README)
install(CODE "${recordInstalled}")
# One rule a file, each recorded as soon as it is in place.
foreach(doc packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
            examples/ftplist.txt examples/ftplist.expected examples/ftplist.stdout)
  install(FILES ${doc} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(CODE "${recordInstalled}")
endforeach()

# Removes what the installs under the same DESTDIR put in place, and the
# folders they made: [DESTDIR=...] cmake --build build --target uninstall
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DtolvaneRecord=${CMAKE_BINARY_DIR}/install_record.txt -DtolvaneStep=uninstall
          -P ${PROJECT_SOURCE_DIR}/cmake/install.cmake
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
# Run by cpack: the time every file and member of the package carries,
# what only the package holds (the lintian override, which means nothing
# to a plain install), the modes, and the size as dpkg counts it; so a
# plain cpack gives the released package's control fields and members.
set(CPACK_TOLVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-time.cmake)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-files.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack-size.cmake)
include(CPack)
