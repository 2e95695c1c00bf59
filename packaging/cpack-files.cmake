# Run by cpack while it installs what goes into the package (DESTDIR is
# then the package's folder): the lintian override goes there, and into
# no plain install.
file(INSTALL "${CPACK_TOLVANE_SOURCE_DIR}/packaging/lintian-overrides"
     DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides" RENAME tolvane)
