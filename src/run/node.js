// What Node.js gives the WebAssembly build in place of system calls that
// emscripten lacks or gets wrong there, linked into it as a library of
// JavaScript functions (system_wasm.cpp calls them).
//
// On Node.js the build works on the real file system through Node's own
// calls, and emscripten's fstat cannot tell which file a descriptor is:
// it examines the file's name again, and the standard streams have no
// name at all.  Node's fstat of the real descriptor can, and with bigint
// numbers gives device and inode exactly.  In a browser there are no real
// descriptors: system_wasm.cpp then asks the C library as anywhere else.
mergeInto(LibraryManager.library, {
  // Writes mode, device, inode and rdev of what `st` says into four
  // 64-bit numbers at `out`.
  $tolvaneStatInto: function(st, out) {
    // No BigInt literals: the toolchain's minifier cannot read them.
    var fields = [st.mode, st.dev, st.ino, st.rdev];
    for (var i = 0; i < 4; i++) {
      var n = BigInt.asUintN(64, BigInt(fields[i]));
      HEAPU32[(out >> 2) + 2 * i] = Number(BigInt.asUintN(32, n));
      HEAPU32[(out >> 2) + 2 * i + 1] = Number(n / BigInt(4294967296));
    }
  },

  // The raw file system calls every standard stream a terminal, which
  // would make standard output write each line at once, ahead of rows
  // that go to it through /dev/stdout: each is one when Node says so.
  // Run once the streams are made, before main.
  $tolvaneTerminals: function() {},
  $tolvaneTerminals__deps: ['$FS'],
  $tolvaneTerminals__postset: `
    if (ENVIRONMENT_IS_NODE) {
      addOnInit(function() {
        for (var fd = 0; fd <= 2; fd++) {
          var stream = FS.getStream(fd);
          if (stream && typeof stream.nfd == 'number') stream.tty = require('tty').isatty(stream.nfd);
        }
      });
    }`,

  // The errno value of a failed Node call.
  $tolvaneErrno: function(e) {
    return (e && e.code && ERRNO_CODES[e.code]) || {{{ cDefine('EIO') }}};
  },

  // 1 on Node.js, 0 in a browser.
  tolvane_on_node: function() {
    return ENVIRONMENT_IS_NODE ? 1 : 0;
  },

  // Descriptor `fd` examined by Node: 1 when done, 0 where there is no Node
  // descriptor behind it (ask the C library), -errno when it failed.
  tolvane_stat_descriptor__deps: ['$FS', '$ERRNO_CODES', '$tolvaneStatInto', '$tolvaneErrno', '$tolvaneTerminals'],
  tolvane_stat_descriptor: function(fd, out) {
    if (!ENVIRONMENT_IS_NODE) return 0;
    var stream = FS.getStream(fd);
    if (!stream || typeof stream.nfd != 'number') return 0;
    try {
      tolvaneStatInto(require('fs').fstatSync(stream.nfd, {bigint: true}), out);
    } catch (e) {
      return -tolvaneErrno(e);
    }
    return 1;
  },

  // A file just opened on `fd` that takes no position (a pipe, a FIFO, a
  // terminal, /dev/null) is read and written without one: the raw file
  // system would read and write it at a position, which those refuse
  // ("Invalid seek").  The standard streams are never passed here: the raw
  // file system made them without positions, and they stay so even on a
  // regular file, where a position of their own would write over what the
  // other stream wrote into it (2>&1).
  tolvane_write_without_position__deps: ['$FS'],
  tolvane_write_without_position: function(fd) {
    var stream = FS.getStream(fd);
    if (!ENVIRONMENT_IS_NODE || !stream || typeof stream.nfd != 'number') return;
    try {
      var st = require('fs').fstatSync(stream.nfd);
    } catch (e) {
      return;  // the program's own examination says why
    }
    if (!st.isFile() && !st.isBlockDevice()) stream.seekable = false;
  },

  // The file `name` stands for now, the same way.
  tolvane_stat_name__deps: ['$ERRNO_CODES', '$tolvaneStatInto', '$tolvaneErrno'],
  tolvane_stat_name: function(name, out) {
    if (!ENVIRONMENT_IS_NODE) return 0;
    try {
      tolvaneStatInto(require('fs').statSync(UTF8ToString(name), {bigint: true}), out);
    } catch (e) {
      return -tolvaneErrno(e);
    }
    return 1;
  },

  // Sleeps a millisecond: 0, or EAGAIN where there is no way to sleep (a
  // browser's standard streams never fill up).
  tolvane_pause: function() {
    if (!ENVIRONMENT_IS_NODE) return {{{ cDefine('EAGAIN') }}};
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
    return 0;
  },
});
