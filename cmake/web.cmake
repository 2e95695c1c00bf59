# The WebAssembly build (emcmake cmake ...): the same library and main as
# every other build, linked twice.
#   tolvane.js      the program for Node.js, on the real file system:
#                   node tolvane.js <infile> <outfile>
#   web/            the page: index.html and its script tolvane-web.js, the
#                   converter in a worker, the WebAssembly embedded
# Included by the top-level CMakeLists.txt.

# emscripten's own tools run on node and need the node modules that came
# with it; a node first on the path that is not Debian's does not look in
# Debian's folder for them.
find_program(TOLVANE_NODE NAMES node nodejs REQUIRED)
execute_process(COMMAND ${TOLVANE_NODE} -e "require('acorn')" RESULT_VARIABLE acornMissing OUTPUT_QUIET ERROR_QUIET)
if(acornMissing AND EXISTS /usr/share/nodejs/acorn)
  # For the page's target, made below, and the program's, made already.
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${CMAKE_CXX_LINKER_LAUNCHER})
  set_property(TARGET tolvane PROPERTY CXX_LINKER_LAUNCHER ${CMAKE_CXX_LINKER_LAUNCHER})
endif()

set(nodeLibrary ${PROJECT_SOURCE_DIR}/src/run/node.js)
# The files are Node's (NODERAWFS), the WebAssembly is inside the script,
# and the run's exit status is the process's.  The first line lets npm
# and a shell start it as a command.
target_link_options(tolvane PRIVATE
  -sENVIRONMENT=node -sNODERAWFS=1 -sSINGLE_FILE=1 -sEXIT_RUNTIME=1
  --js-library=${nodeLibrary} --extern-pre-js=${PROJECT_SOURCE_DIR}/src/run/node-start.js)
set_property(TARGET tolvane APPEND PROPERTY LINK_DEPENDS ${nodeLibrary} ${PROJECT_SOURCE_DIR}/src/run/node-start.js)

# The page: the same program, for a browser's worker and main thread; the
# files in memory, the list read from the user's file as it goes
# (WORKERFS); run by the page's script (callMain), compiled at once.
add_executable(tolvane_web src/run/main.cpp)
target_link_libraries(tolvane_web PRIVATE tolvane_core)
set_target_properties(tolvane_web PROPERTIES OUTPUT_NAME tolvane-core)
target_link_options(tolvane_web PRIVATE
  -sENVIRONMENT=web,worker -sMODULARIZE=1 -sEXPORT_NAME=createTolvane -sSINGLE_FILE=1
  -sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sWASM_ASYNC_COMPILATION=0 -sFORCE_FILESYSTEM=1 -lworkerfs.js
  -sEXPORTED_RUNTIME_METHODS=callMain,FS --js-library=${nodeLibrary})
set_property(TARGET tolvane_web APPEND PROPERTY LINK_DEPENDS ${nodeLibrary})

set(webDir ${CMAKE_BINARY_DIR}/web)
configure_file(web/index.html ${webDir}/index.html @ONLY)
add_custom_command(OUTPUT ${webDir}/tolvane-web.js
  COMMAND ${CMAKE_COMMAND} -DCORE=$<TARGET_FILE:tolvane_web> -DEXAMPLE=${PROJECT_SOURCE_DIR}/examples/ftplist.txt
          -DPAGE=${PROJECT_SOURCE_DIR}/web/page.js -DOUT=${webDir}/tolvane-web.js
          -P ${PROJECT_SOURCE_DIR}/cmake/web-script.cmake
  DEPENDS tolvane_web ${PROJECT_SOURCE_DIR}/web/page.js ${PROJECT_SOURCE_DIR}/examples/ftplist.txt
          ${PROJECT_SOURCE_DIR}/cmake/web-script.cmake
  VERBATIM)
add_custom_target(page ALL DEPENDS ${webDir}/tolvane-web.js)

# The vector paths, through WebAssembly's 128-bit SIMD, which every
# browser and Node.js of the last years has: on a 200 MB list they take
# about 40 % off Node's time against the portable paths.
target_compile_options(tolvane_core PUBLIC -msimd128 -msse2)
target_link_options(tolvane_core PUBLIC -msimd128)
