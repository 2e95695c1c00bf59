#!/usr/bin/env node
// The start of tolvane.js, before the converter: the first line lets npm
// and a shell start it as a command.  V8 first compiles WebAssembly with
// its baseline compiler and optimises a function when it is called again,
// but the program's loop over the lines runs in one call per list: for a
// long list (16 MiB or more) the converter is compiled optimised at once,
// which costs about 25 ms at start and saves about 6 % of a 200 MB list's
// time; a short list starts as fast as before.
(function() {
  try {
    var size = require('fs').statSync(process.argv[2]).size;
    if (size >= 16 * 1024 * 1024) require('v8').setFlagsFromString('--no-liftoff');
  } catch (e) {
    // No such input, or no size to tell: the program says why, if it must.
  }
})();
