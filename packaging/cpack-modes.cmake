# Run by cpack after it has installed into its staging folder, before it
# packs: every folder 0755, every file 0644, or 0755 when it is a program,
# whatever the umask of whoever builds the package.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not set the modes in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
