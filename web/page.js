// The page's side of tolvane in a browser, and the worker's.  The built
// script (tolvane-web.js) holds, inside one function tolvaneWeb(inWorker):
// emscripten's createTolvane (the converter, its WebAssembly embedded),
// the bundled example as `exampleHex`, and this file.  The page calls the
// function; each conversion's worker is made from the function's own text,
// so that the page needs no second file and works opened from a folder
// too (a page there may not start a worker from a file).
//
// A list is converted as `tolvane LIST LIST.csv` in a folder of its own:
// the messages and the report are what the program writes on its
// standard output and standard error, which here are terminals (each line
// as it is said, in order, as a console shows them).  The rows leave the
// converter as it writes them, in blocks, through an output device of the
// page's own; the page keeps them as a Blob of those blocks, which the
// browser holds in its own storage, never as one buffer.  Nothing leaves
// the machine.

/* global createTolvane, exampleHex, inWorker */

// The output's name: the input's with its last extension made .csv (a
// list already named .csv gets a second one, never its own name).
function csvName(name) {
  var dot = name.lastIndexOf('.');
  var csv = (dot > 0 ? name.slice(0, dot) : name) + '.csv';
  return csv === name ? name + '.csv' : csv;
}

// The rows converted to UTF-8 are saved beside them under this name, and
// the page says what the copy holds.
function utf8Name(output) {
  return output.replace(/\.csv$/, '') + '-utf8.csv';
}
var utf8Said = 'with a byte-order mark, so that a spreadsheet reads it as UTF-8';

var blockSize = 1 << 20;  // the rows leave the converter in blocks of this size
var headKept = 4 << 20;  // bytes of the first rows kept for the views: the table and the raw rows

// How many rows end in these bytes of the output: every LF ends one.
function rowEndsIn(bytes) {
  var n = 0;
  for (var at = bytes.indexOf(10); at >= 0; at = bytes.indexOf(10, at + 1)) n++;
  return n;
}

// Runs the converter once.  `place(FS, path)` puts the list at `path` in
// the folder /conversion; `said(bytes)` gets what the program writes on its
// standard streams, in order: a line once a tenth of a second has passed
// since the last, else in blocks, so that a list with a million warnings
// sends a few hundred blocks, not a million lines; `rows(bytes)` gets the
// output file's bytes as the program writes them, in blocks.  Returns the
// exit status and the output's name.  Runs to its end before it returns:
// the WebAssembly is compiled at once (it is small).
function convert(place, name, said, rows) {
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
  // One block, filled again after each is sent: `rows` copies what it keeps.
  var block = new Uint8Array(blockSize);
  var filled = 0;
  function sendRows() {
    if (filled) rows(block.subarray(0, filled));
    filled = 0;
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
      // The output file: a device whose writes are copied into blocks and
      // sent on.  It is no regular file, so the program neither empties
      // nor cuts it back; the page offers its rows only after a complete
      // conversion.
      var device = FS.makedev(64, 0);
      FS.registerDevice(device, {
        open: function() {},
        close: function() { sendRows(); },
        read: function() { throw new FS.ErrnoError(28); },  // EINVAL: the output is never read
        write: function(stream, buffer, offset, length) {
          for (var done = 0; done < length;) {
            var n = Math.min(length - done, block.length - filled);
            block.set(buffer.subarray(offset + done, offset + done + n), filled);
            filled += n;
            done += n;
            if (filled === block.length) sendRows();
          }
          return length;
        },
      });
      FS.mkdev(folder + '/' + output, 438, device);  // 0666
      FS.chdir(folder);
      var status = m.callMain([name, output]);
      flush();
      sendRows();
      result = {status: status, output: output};
    },
  });
  return result;
}

function hexBytes(hex) {
  var bytes = new Uint8Array(hex.length / 2);
  for (var i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

// The worker: a list comes in (a File, and whether it is a folder);
// progress, what is said and the rows go back as they come, then the
// status.  A failure to read the list is the program's own read failure
// ("NAME: I/O error"), a folder is a folder to the program too ("NAME: Is a
// directory"); any other exception ends the worker, saying why.
function serveInWorker() {
  var headSent = 0;
  onmessage = function(event) {
    var file = event.data.file;
    try {
      var result = convert(function(FS, path) {
        if (event.data.folder) {
          FS.mkdir(path);
          return;
        }
        var WORKERFS = FS.filesystems.WORKERFS;
        // The list is read from the user's file block by block, never
        // copied whole; each block read is progress.
        var read = WORKERFS.stream_ops.read;
        var shown = -1;
        WORKERFS.stream_ops.read = function(stream, buffer, offset, length, position) {
          var got;
          try {
            got = read.call(this, stream, buffer, offset, length, position);
          } catch (e) {
            throw new FS.ErrnoError(29);  // EIO: the file is gone, changed or no file
          }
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
      }, function(bytes) {
        // The block, handed over (the page makes a Blob of it, which the
        // browser keeps in its own storage: made there, the page's renderer
        // peaks lower than made here), how many rows end in it, and its
        // bytes again while the page's views want more of the first rows.
        var head = null, copy = bytes.slice();
        if (headSent < headKept) {
          head = bytes.slice(0, headKept - headSent);
          headSent += head.length;
        }
        postMessage({rows: copy, rowEnds: rowEndsIn(bytes), head: head},
                    head ? [copy.buffer, head.buffer] : [copy.buffer]);
      });
      postMessage({status: result.status, output: result.output});
    } catch (e) {
      postMessage({stopped: String((e && e.message) || e)});
    }
  };
}

// The list's letters: the view decodes its bytes by a DOS code page (no
// browser has a decoder for these), the upper half of each a table of 128
// characters; the lower half is ASCII.  The saved rows stay the program's
// bytes; the UTF-8 copy is made by the same table.
var codePages = {
  'CP437': [
    '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5',
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192',
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb',
    '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510',
    '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567',
    '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580',
    '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229',
    '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0'
  ].join(''),
  'CP850': [
    '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5',
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00f8\u00a3\u00d8\u00d7\u0192',
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u00ae\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb',
    '\u2591\u2592\u2593\u2502\u2524\u00c1\u00c2\u00c0\u00a9\u2563\u2551\u2557\u255d\u00a2\u00a5\u2510',
    '\u2514\u2534\u252c\u251c\u2500\u253c\u00e3\u00c3\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u00a4',
    '\u00f0\u00d0\u00ca\u00cb\u00c8\u0131\u00cd\u00ce\u00cf\u2518\u250c\u2588\u2584\u00a6\u00cc\u2580',
    '\u00d3\u00df\u00d4\u00d2\u00f5\u00d5\u00b5\u00fe\u00de\u00da\u00db\u00d9\u00fd\u00dd\u00af\u00b4',
    '\u00ad\u00b1\u2017\u00be\u00b6\u00a7\u00f7\u00b8\u00b0\u00a8\u00b7\u00b9\u00b3\u00b2\u25a0\u00a0'
  ].join(''),
  'ISO-8859-1': null,
};
var codePageNames = {'CP437': 'CP437 (DOS, United States)', 'CP850': 'CP850 (DOS, Western Europe)',
                     'ISO-8859-1': 'ISO 8859-1 (Latin-1)'};

// Each byte's character in a code page, as UTF-16 code units.
function unitsOf(page) {
  var units = new Uint16Array(256);
  for (var i = 0; i < 256; i++) {
    units[i] = i < 128 || !codePages[page] ? i : codePages[page].charCodeAt(i - 128);
  }
  return units;
}

// Bytes as text in a code page (ISO 8859-1: each byte the character of its
// value, so that the text holds the files' bytes exactly).
function decode(bytes, page) {
  var units = unitsOf(page), parts = [];
  for (var i = 0; i < bytes.length; i += 8192) {
    var n = Math.min(8192, bytes.length - i), chunk = new Uint16Array(n);
    for (var j = 0; j < n; j++) chunk[j] = units[bytes[i + j]];
    parts.push(String.fromCharCode.apply(null, chunk));
  }
  return parts.join('');
}
function latin1(bytes) { return decode(bytes, 'ISO-8859-1'); }

// The page.
function servePage() {
  var $ = function(id) { return document.getElementById(id); };
  var rowsShown = 1 << 20;  // of which the raw rows show this many; a longer text makes a page crawl
  var tableRows = 1000;
  var saidKept = 1 << 20;  // messages shown; past them, only the last ones
  var page = $('codepage').value;
  var results = [];

  // Bytes appended to a buffer that grows up to `limit`; past it only the
  // last `tail` bytes are kept, and `dropped` counts those in between.
  function Kept(limit, tail) {
    this.head = new Uint8Array(0);
    this.limit = limit;
    this.tail = new Uint8Array(tail || 0);
    this.tailUsed = 0;
    this.dropped = 0;
    this.total = 0;
  }
  Kept.prototype.add = function(bytes) {
    this.total += bytes.length;
    var room = this.limit - this.head.length;
    if (room > 0) {
      var take = bytes.subarray(0, room), grown = new Uint8Array(this.head.length + take.length);
      grown.set(this.head);
      grown.set(take, this.head.length);
      this.head = grown;
      bytes = bytes.subarray(take.length);
    }
    if (!this.tail.length || !bytes.length) {
      this.dropped += bytes.length;
      return;
    }
    // The tail: the last bytes past the head.
    var all = new Uint8Array(this.tailUsed + bytes.length);
    all.set(this.tail.subarray(0, this.tailUsed));
    all.set(bytes, this.tailUsed);
    var keep = all.subarray(Math.max(0, all.length - this.tail.length));
    this.dropped += all.length - keep.length;
    this.tail.set(keep);
    this.tailUsed = keep.length;
  };

  // The longest text of each field, as the report at the end of the
  // messages says it; null without one.
  function reportOf(text) {
    var at = text.lastIndexOf('Maximum field lengths:\r\n');
    if (at < 0) return null;
    var lengths = {}, re = /\t(\S+) *: (\d+)\r\n/g, m;
    re.lastIndex = at;
    while ((m = re.exec(text)) !== null) lengths[m[1]] = Number(m[2]);
    return lengths;
  }

  function element(tag, attributes, text) {
    var e = document.createElement(tag);
    for (var name in attributes) e.setAttribute(name, attributes[name]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // One conversion's part of the page: its state, progress, save links,
  // the table of its first entries, its raw rows and its messages.
  function Result(name) {
    var n = results.length;
    this.name = name;
    this.parts = [];
    this.bytes = 0;
    this.rowEnds = 0;
    this.head = new Kept(headKept);
    this.said = new Kept(saidKept, 16384);
    this.status = null;
    this.urls = [];
    this.section = element('section', {'class': 'result', 'aria-labelledby': 'title-' + n});
    this.title = element('h2', {id: 'title-' + n}, name);
    this.state = element('p', {'class': 'state', role: 'status', 'aria-live': 'polite'}, 'Waiting\u2026');
    this.progress = element('progress', {max: '1', value: '0', 'aria-label': 'Read of ' + name});
    this.progress.hidden = true;
    this.links = element('p', {'class': 'links'});
    this.save = element('a', {'class': 'save rows'});
    this.saveUtf8 = element('a', {'class': 'save utf8', href: '#'});
    this.utf8Note = element('span', {'class': 'note'});
    this.save.hidden = this.saveUtf8.hidden = true;
    this.links.append(this.save, ' ', this.saveUtf8, ' ', this.utf8Note);
    this.summary = element('p', {'class': 'summary'});
    // A table of a thousand entries takes the page tens of megabytes: only
    // an open one is made, and opening a list's closes the others'.
    this.entries = element('details', {'class': 'entries'});
    this.entries.hidden = true;
    this.tableBox = element('div', {'class': 'table', tabindex: '0', role: 'region',
                                    'aria-label': 'The first entries of ' + name});
    this.entries.append(element('summary', {}, 'The entries'), this.tableBox);
    var rawBox = element('details', {'class': 'raw'}), messagesBox = element('details', {open: ''});
    this.messagesBox = messagesBox;
    this.raw = element('pre', {tabindex: '0', 'aria-label': 'Rows of ' + name + ' as written'});
    this.rawNote = element('p', {'class': 'note'});
    this.messages = element('pre', {tabindex: '0', 'aria-label': 'Messages and field lengths of ' + name});
    rawBox.append(element('summary', {}, 'The rows as written'), this.rawNote, this.raw);
    messagesBox.append(element('summary', {}, 'Messages and field lengths'), this.messages);
    this.section.append(this.title, this.state, this.progress, this.links, this.summary, this.entries,
                        messagesBox, rawBox);
    var self = this;
    this.saveUtf8.addEventListener('click', function(event) { self.saveAsUtf8(event); });
    this.entries.addEventListener('toggle', function() {
      if (!self.entries.open) {
        self.tableBox.replaceChildren();
        return;
      }
      results.forEach(function(other) { if (other !== self) other.entries.open = false; });
      self.showTable();
    });
    results.forEach(function(other) { other.entries.open = false; other.messagesBox.open = false; });
    $('results').prepend(this.section);
    results.push(this);
  }

  Result.prototype.begin = function() {
    this.state.textContent = 'Converting ' + this.name + '\u2026';
    this.progress.hidden = false;
  };

  // A block of the rows as a Blob, the rows that end in it, and its bytes
  // while the views want more (null once they have enough).
  Result.prototype.addRows = function(part, rowEnds, head) {
    this.parts.push(part);
    this.bytes += part.size;
    this.rowEnds += rowEnds;
    if (head) this.head.add(head);
  };

  Result.prototype.addSaid = function(bytes) {
    this.said.add(bytes);
    this.showMessages();
  };

  Result.prototype.showMessages = function() {
    var said = this.said, text = decode(said.head, page);
    if (said.dropped) {
      text += '\n[\u2026 ' + said.dropped + ' bytes of messages not shown \u2026]\n' +
        decode(said.tail.subarray(0, said.tailUsed), page);
    }
    this.messages.textContent = text;
  };

  // The messages as the program wrote them, as far as they are kept.
  Result.prototype.saidText = function() {
    var said = this.said;
    return latin1(said.head) + (said.dropped ? latin1(said.tail.subarray(0, said.tailUsed)) : '');
  };

  Result.prototype.progressTo = function(done, size) {
    this.progress.value = size ? done / size : 1;
  };

  // Rows are offered only after a complete conversion: what a failed run
  // left in its output (nothing, or the whole rows before the failure) is
  // no file to save as the list's rows.
  Result.prototype.end = function(status, output) {
    this.status = status;
    this.output = output;
    this.progress.hidden = true;
    this.showMessages();
    if (status !== 0) {
      this.state.textContent = this.name + ': exit status ' + status +
        ': not converted, no rows to save (the messages say why)';
      this.parts = [];
      return;
    }
    this.blob = new Blob(this.parts, {type: 'text/csv'});
    this.parts = [];
    var entries = Math.max(0, this.rowEnds - 1);
    this.state.textContent = this.name + ': converted, exit status 0, ' + entries +
      (entries === 1 ? ' entry' : ' entries');
    var url = URL.createObjectURL(this.blob);
    this.urls.push(url);
    this.save.href = url;
    this.save.download = output;
    this.save.textContent = 'Save ' + output + ' (' + this.blob.size + ' bytes, as the program wrote them)';
    this.save.hidden = false;
    this.saveUtf8.hidden = false;
    this.render();
    if (results[results.length - 1] === this) this.entries.open = true;
  };

  Result.prototype.stopped = function(why) {
    this.progress.hidden = true;
    this.parts = [];
    this.state.textContent = this.name + ': the converter stopped: ' + why + '; no rows to save';
  };

  // The views in the code page chosen: the table of the first entries,
  // the longest text of each field marked in its column's head, the raw
  // rows, the messages, and the UTF-8 link's words.
  Result.prototype.render = function() {
    this.showMessages();
    if (this.status !== 0) return;
    this.raw.textContent = decode(this.head.head.subarray(0, rowsShown), page);
    this.rawNote.textContent = this.bytes > rowsShown ?
      'The first ' + rowsShown + ' of ' + this.bytes + ' bytes are shown; the saved file holds them all.' : '';
    this.summary.textContent = 'The list\u2019s letters are shown in ' + codePageNames[page] +
      '; the rows are saved as the program wrote them, in the list\u2019s own code page.';
    this.saveUtf8.textContent = 'Save ' + utf8Name(this.output) + ' (converted from ' + page + ' to UTF-8)';
    this.utf8Note.textContent = utf8Said;
    this.saveUtf8.removeAttribute('download');
    this.saveUtf8.href = '#';
    this.entries.hidden = false;
    if (this.entries.open) this.showTable();
  };

  Result.prototype.showTable = function() {
    if (this.status !== 0) return;
    var lines = decode(this.head.head, page).split('\r\n'), longest = reportOf(this.saidText()) || {};
    var table = element('table'), head = element('tr'), body = element('tbody');
    var titles = (lines[0].match(/^"(.*)",\*EOR\*$/) || [null, ''])[1].split('","');
    table.append(element('caption', {}, ''));
    titles.forEach(function(title) {
      var th = element('th', {scope: 'col'}, title);
      if (longest[title] !== undefined) {
        th.append(element('span', {'class': 'longest'}, 'longest ' + longest[title]));
      }
      head.append(th);
    });
    table.append(element('thead'));
    table.tHead.append(head);
    var shown = 0;
    for (var i = 1; i < lines.length && shown < tableRows; i++) {
      var m = lines[i].match(/^"(.*)",\*EOR\*$/);
      if (!m) break;  // the last, cut by the end of what is kept
      var tr = element('tr');
      m[1].split('","').forEach(function(text) { tr.append(element('td', {}, text)); });
      body.append(tr);
      shown++;
    }
    table.append(body);
    var entries = Math.max(0, this.rowEnds - 1);
    table.caption.textContent = (shown < entries ? 'The first ' + shown + ' of ' : 'All ') + entries +
      (entries === 1 ? ' entry' : ' entries') + ', shown in ' + codePageNames[page];
    this.tableBox.replaceChildren(table);
  };

  // The UTF-8 copy, made when asked for, from the saved rows in slices:
  // each byte by the code page's table, CR LF kept, a byte-order mark first.
  Result.prototype.saveAsUtf8 = function(event) {
    if (this.saveUtf8.hasAttribute('download')) return;  // made: the link saves it
    event.preventDefault();
    if (this.making) return;
    this.making = true;
    var self = this, made = [new Uint8Array([0xEF, 0xBB, 0xBF])], encoder = new TextEncoder(), at = 0;
    var slice = 4 << 20, asked = page;
    self.utf8Note.textContent = 'converting to UTF-8\u2026';
    function next() {
      if (at >= self.blob.size) {
        var url = URL.createObjectURL(new Blob(made, {type: 'text/csv'}));
        self.urls.push(url);
        self.making = false;
        if (asked !== page) return self.render();
        self.saveUtf8.href = url;
        self.saveUtf8.download = utf8Name(self.output);
        self.utf8Note.textContent = utf8Said;
        self.saveUtf8.click();
        return;
      }
      self.blob.slice(at, at + slice).arrayBuffer().then(function(buffer) {
        made.push(new Blob([encoder.encode(decode(new Uint8Array(buffer), asked))]));
        at += slice;
        next();
      }, function(e) {
        self.making = false;
        self.utf8Note.textContent = 'the rows could not be read back: ' + e.message;
      });
    }
    next();
  };

  // The test door: the latest conversion's rows (their first megabyte),
  // messages and status as ISO 8859-1 characters, the files' bytes
  // exactly, CR LF included.
  function openDoor(result) {
    $('rows').textContent = result.status === 0 ? latin1(result.head.head.subarray(0, rowsShown)) : '';
    $('messages').textContent = result.saidText();
    $('status').textContent = result.status === null ? '' : String(result.status);
  }

  // Lists are converted one after another, each in a worker of its own.
  var queue = [], busy = false;
  function enqueue(file, folder) {
    var result = new Result(file.name);
    queue.push({file: file, folder: folder, result: result});
    if (!busy) startNext();
  }
  function startNext() {
    var job = queue.shift();
    if (!job) {
      busy = false;
      return;
    }
    busy = true;
    var result = job.result;
    result.begin();
    var source = '(' + tolvaneWeb.toString() + ')(true);';
    var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    var worker = new Worker(url);
    function done() {
      worker.terminate();
      URL.revokeObjectURL(url);
      openDoor(result);
      startNext();
    }
    worker.onmessage = function(event) {
      var m = event.data;
      if (m.progress !== undefined) {
        result.progressTo(m.progress, m.size);
      } else if (m.said) {
        result.addSaid(m.said);
      } else if (m.rows) {
        result.addRows(new Blob([m.rows]), m.rowEnds, m.head);
      } else if (m.stopped !== undefined) {
        result.stopped(m.stopped);
        done();
      } else {
        result.end(m.status, m.output);
        done();
      }
    };
    worker.onerror = function(event) {
      event.preventDefault();
      result.stopped(event.message || 'an error in the worker');
      done();
    };
    worker.postMessage({file: job.file, folder: job.folder});
  }

  // Picking: every file picked, in order; the same file picked again is
  // converted again.
  $('file').addEventListener('change', function() {
    for (var i = 0; i < this.files.length; i++) enqueue(this.files[i], false);
    this.value = '';
  });

  // Dropping anywhere on the page, with a cue while something is over it.
  var over = 0;
  document.addEventListener('dragenter', function(event) {
    event.preventDefault();
    over++;
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragover', function(event) { event.preventDefault(); });
  document.addEventListener('dragleave', function() {
    if (--over <= 0) {
      over = 0;
      document.body.classList.remove('dragging');
    }
  });
  document.addEventListener('drop', function(event) {
    event.preventDefault();
    over = 0;
    document.body.classList.remove('dragging');
    var items = event.dataTransfer.items, files = event.dataTransfer.files;
    for (var i = 0; i < files.length; i++) {
      var entry = items && items[i] && items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
      enqueue(files[i], !!(entry && entry.isDirectory));
    }
  });

  $('codepage').addEventListener('change', function() {
    page = this.value;
    results.forEach(function(result) { result.render(); });
  });

  // The bundled example, in a worker as any list, when its link is
  // followed.
  function example() { return new File([hexBytes(exampleHex)], 'ftplist.txt'); }
  window.addEventListener('hashchange', function() {
    if (location.hash === '#example') enqueue(example(), false);
  });

  // The demo, and the tests' door: index.html#example converts the bundled
  // example here and now, before the page has loaded.
  if (location.hash === '#example') {
    var result = new Result('ftplist.txt');
    result.begin();
    var run = convert(function(FS, path) { FS.writeFile(path, hexBytes(exampleHex)); }, 'ftplist.txt',
                      function(bytes) { result.addSaid(bytes); },
                      function(bytes) { result.addRows(new Blob([bytes]), rowEndsIn(bytes), bytes.slice()); });
    result.end(run.status, run.output);
    openDoor(result);
  }
}

if (inWorker) serveInWorker(); else servePage();
