// The page's side of tolvane in a browser, and the worker's.  The built
// script (tolvane-web.js) holds, inside one function tolvaneWeb(inWorker):
// emscripten's createTolvane (the converter, its WebAssembly embedded),
// the bundled example as `exampleHex`, and this file.  The page calls the
// function; the worker is made from the function's own text, so that the
// page needs no second file and works opened from a folder too (a page
// there may not start a worker from a file).
//
// A list is converted as `tolvane LIST LIST.csv` in a folder of its own:
// the messages and the report are what the program writes on its
// standard output and standard error, which here are terminals (each line
// as it is said, in order, as a console shows them); the rows are the
// output file's bytes.  Nothing leaves the machine.

/* global createTolvane, exampleHex, inWorker */

// The output's name: the input's with its last extension made .csv.
function csvName(name) {
  var dot = name.lastIndexOf('.');
  var csv = (dot > 0 ? name.slice(0, dot) : name) + '.csv';
  return csv === name ? name + '.csv' : csv;
}

// Bytes as text, each byte the character of its value (ISO 8859-1): the
// text holds the files' bytes exactly, CR LF included.
function bytesAsText(bytes) {
  var parts = [];
  for (var i = 0; i < bytes.length; i += 8192) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
  }
  return parts.join('');
}

// Runs the converter once.  `place(FS)` puts the list into the folder
// /conversion under `name`; `said(bytes)` gets what the program writes on its
// standard streams, in order: a line once a tenth of a second has passed
// since the last, else in blocks, so that a list with a million warnings
// sends a few hundred blocks, not a million lines.  Returns the exit
// status and the rows (null when no output was written).  Runs to its
// end before it returns: the WebAssembly is compiled at once (it is
// small).
function convert(place, name, said) {
  var folder = '/conversion';  // in the module's own memory
  var output = csvName(name);
  var result = null;
  var pending = new Uint8Array(1 << 16);
  var used = 0;
  var lastSaid = 0;
  function streamByte(c) {
    if (c === null) return;
    if (used === pending.length) flush();
    pending[used++] = c;
    if (c === 10 && Date.now() - lastSaid >= 100) flush();
  }
  function flush() {
    if (used) said(pending.slice(0, used));
    used = 0;
    lastSaid = Date.now();
  }
  createTolvane({
    noInitialRun: true,
    preRun: [function(m) {
      m.FS.init(function() { return null; }, streamByte, streamByte);
    }],
    onRuntimeInitialized: function() {
      var m = this, FS = m.FS;
      // A terminal's standard output says each line at once.
      FS.getStream(1).tty = true;
      FS.getStream(2).tty = true;
      FS.mkdir(folder);
      place(FS, folder + '/' + name);
      FS.chdir(folder);
      var status = m.callMain([name, output]);
      flush();
      var rows = null;
      try {
        rows = FS.readFile(folder + '/' + output);
      } catch (e) {
        rows = null;
      }
      result = {status: status, rows: rows, output: output};
    },
  });
  return result;
}

function hexBytes(hex) {
  var bytes = new Uint8Array(hex.length / 2);
  for (var i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

// The worker: a list (a File) comes in; progress, what is said, and at
// the end the status and the rows go back.
function serveInWorker() {
  onmessage = function(event) {
    var file = event.data;
    var result = convert(function(FS, path) {
      var WORKERFS = FS.filesystems.WORKERFS;
      // The list is read from the file the user picked, block by block,
      // never copied whole; each block read is progress.
      var read = WORKERFS.stream_ops.read;
      var shown = -1;
      WORKERFS.stream_ops.read = function(stream, buffer, offset, length, position) {
        var got = read.call(this, stream, buffer, offset, length, position);
        var percent = Math.floor(100 * (position + got) / Math.max(file.size, 1));
        if (percent !== shown) {
          shown = percent;
          postMessage({progress: position + got, size: file.size});
        }
        return got;
      };
      FS.mkdir('/list');
      FS.mount(WORKERFS, {files: [file]}, '/list');
      FS.symlink('/list/' + file.name, path);
    }, file.name, function(bytes) {
      postMessage({said: bytes}, [bytes.buffer]);
    });
    postMessage({status: result.status, rows: result.rows, output: result.output},
                result.rows ? [result.rows.buffer] : []);
  };
}

// The page.
function servePage() {
  var $ = function(id) { return document.getElementById(id); };
  var rowsShown = 1 << 20;  // a longer text would make the page crawl
  var saved = null;

  function begin(name) {
    $('messages').textContent = '';
    $('rows').textContent = '';
    $('status').textContent = '';
    $('rows-note').textContent = '';
    $('save').hidden = true;
    $('progress').value = 0;
    $('progress').hidden = false;
    $('state').textContent = 'Converting ' + name + '\u2026';
    if (saved) URL.revokeObjectURL(saved);
    saved = null;
  }

  function said(bytes) {
    $('messages').append(bytesAsText(bytes));
  }

  // Rows are offered only after a complete conversion: what a failed run
  // left in its output (nothing, or the whole rows before the failure) is
  // no file to save as the list's rows.
  function end(name, status, rows, output) {
    $('progress').hidden = true;
    $('status').textContent = String(status);
    if (status !== 0) {
      $('state').textContent = name + ': exit status ' + status + ': not converted, no rows to save (see the messages)';
      return;
    }
    $('state').textContent = name + ': converted, exit status 0';
    $('rows').textContent = bytesAsText(rows.subarray(0, rowsShown));
    if (rows.length > rowsShown) {
      $('rows-note').textContent = 'The first ' + rowsShown + ' of ' + rows.length +
        ' bytes are shown; the saved file holds them all.';
    }
    saved = URL.createObjectURL(new Blob([rows], {type: 'text/csv'}));
    $('save').href = saved;
    $('save').download = output;
    $('save').textContent = 'Save ' + output + ' (' + rows.length + ' bytes)';
    $('save').hidden = false;
  }

  var worker = null;
  function start(file) {
    if (!file) return;
    begin(file.name);
    if (worker) worker.terminate();
    var source = '(' + tolvaneWeb.toString() + ')(true);';
    worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
    worker.onmessage = function(event) {
      var m = event.data;
      if (m.progress !== undefined) {
        $('progress').value = m.size ? m.progress / m.size : 1;
      } else if (m.said) {
        said(m.said);
      } else {
        end(file.name, m.status, m.rows, m.output);
        worker.terminate();
        worker = null;
      }
    };
    worker.onerror = function(event) {
      $('state').textContent = file.name + ': the converter stopped: ' + event.message;
      $('progress').hidden = true;
    };
    worker.postMessage(file);
  }

  $('file').addEventListener('change', function() { start(this.files[0]); });
  var drop = $('drop');
  drop.addEventListener('dragover', function(event) {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', function() { drop.classList.remove('over'); });
  drop.addEventListener('drop', function(event) {
    event.preventDefault();
    drop.classList.remove('over');
    start(event.dataTransfer.files[0]);
  });

  // The demo, and the tests' door: the bundled example converted here and
  // now, before the page has loaded.
  if (location.hash === '#example') {
    var name = 'ftplist.txt';
    begin(name);
    var result = convert(function(FS, path) { FS.writeFile(path, hexBytes(exampleHex)); }, name, said);
    end(name, result.status, result.rows, result.output);
  }
}

if (inWorker) serveInWorker(); else servePage();
