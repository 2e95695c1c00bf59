# Puts the page's script together: emscripten's converter (CORE), the
# bundled example (EXAMPLE) and the page's own code (PAGE), all inside one
# function tolvaneWeb(inWorker) that the page calls and its worker is
# made from.  Written under a temporary name, then renamed.
# cmake -DCORE=FILE -DEXAMPLE=FILE -DPAGE=FILE -DOUT=FILE -P web-script.cmake
file(READ "${CORE}" core)
file(READ "${PAGE}" page)
file(READ "${EXAMPLE}" example HEX)
set(script "// tolvane in a browser: see index.html beside this file.
function tolvaneWeb(inWorker) {
'use strict';
${core}
var exampleHex = '${example}';
${page}
}
if (typeof window !== 'undefined') tolvaneWeb(false);
")
file(WRITE "${OUT}.tmp" "${script}")
file(RENAME "${OUT}.tmp" "${OUT}")
