# The WebAssembly build (emcmake cmake ...): the same library and main as
# every other build, linked twice.
#   tolvane.js      the program for Node.js, on the real file system:
#                   node tolvane.js <infile> <outfile>
#   tolvane-web.js  the page's script (web/index.html beside it), the
#                   converter in a worker, the WebAssembly embedded
# Included by the top-level CMakeLists.txt.

# emscripten's own tools run on node and need the node modules that came
# with it; a node first on the path that is not Debian's does not look in
# Debian's folder for them.
find_program(TOLVANE_NODE NAMES node nodejs REQUIRED)
execute_process(COMMAND ${TOLVANE_NODE} -e "require('acorn')" RESULT_VARIABLE acornMissing OUTPUT_QUIET ERROR_QUIET)
if(acornMissing AND EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_CXX_LINKER_LAUNCHER})
  set_property(TARGET tolvane PROPERTY CXX_LINKER_LAUNCHER ${CMAKE_CXX_LINKER_LAUNCHER})
endif()

set(filesLibrary ${PROJECT_SOURCE_DIR}/src/run/node.js)
# The files are Node's (NODERAWFS), the WebAssembly is inside the script,
# and the run's exit status is the process's.  The first line lets npm
# and a shell start it as a command.
target_link_options(tolvane PRIVATE
  -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1
  --js-library=${filesLibrary} --extern-pre-js=${PROJECT_SOURCE_DIR}/web/shebang.js)
set_property(TARGET tolvane APPEND PROPERTY LINK_DEPENDS ${filesLibrary} ${PROJECT_SOURCE_DIR}/web/shebang.js)
