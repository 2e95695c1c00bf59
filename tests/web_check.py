#!/usr/bin/env python3
"""The page under headless Chromium, checked against the native program.

  1. index.html#example dumped by `chromium --headless --dump-dom`, opened
     from its folder and from a local web server: the elements rows,
     messages and status hold the example's rows, messages and 0, byte
     for byte.
  2. Driven by the DevTools protocol (over a pipe: no other package), what
     a user sees, in the layout the browser made: no save link before any
     list, none beside a failed one (a failure first, a success then a
     failure), one beside each success (two in a row); a list of about
     20 MB given to the file input, its rows saved through its link equal
     to the native program's, and its messages; a list whose messages
     pass 8 KiB; a list named rows.csv saved as rows.csv.csv; two lists
     picked at once and two dropped at once, and one list picked twice:
     one conversion each; a folder as the list: the program's read
     failure, status 1; the bundled example through its link: its view
     shows "Datorf\u00f6rening" under CP437, and its UTF-8 save is a byte-order
     mark and the rows decoded from CP437 (Python's cp437 codec, which
     iconv's agrees with); a list of 1 GiB: its saved rows equal the
     native program's while the renderer (the page and its workers) stays
     under 512 MiB, sampled every half second, and the progress moves;
     the page asked for nothing but its own files and said no error.
  3. Screenshots of the example at 390x844 and 1280x900, light and dark,
     into the folder given with --screenshots, for a person to look at.

usage: tests/web_check.py PAGE_FOLDER NATIVE_PROGRAM [--screenshots DIR] [--big SIZE] [--time]
       tests/web_check.py PAGE_FOLDER --example
--big sets the size of the largest list (default 1G: 1 GiB); with --time
only the example and the 20 MB list are converted, and the page's time for
that list is printed (bench/run); with --example only the first check is
made, on the example beside the page (a release's folder holds one).
"""
import base64
import functools
import hashlib
import html
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
# A browser run as root needs --no-sandbox; anyone else keeps the sandbox.
FLAGS = ["--headless", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run", "--no-default-browser-check",
         "--disable-extensions", "--disable-background-networking", "--disable-sync", "--disable-component-update",
         "--disable-quic"] + (["--no-sandbox"] if hasattr(os, "geteuid") and os.geteuid() == 0 else [])
BOUND = 300  # seconds any one step may take before the check fails
RENDERER_LIMIT = 512 << 20


def fail(message):
    print("web_check: " + message, file=sys.stderr)
    sys.exit(1)


def element(dump, name):
    """The text of the element with id `name`, as the bytes it stands for."""
    m = re.search(r'<(pre|span) id="%s"[^>]*>(.*?)</\1>' % name, dump, re.S)
    if not m:
        fail("no element %s in the page" % name)
    return html.unescape(m.group(2)).encode("latin-1")


def dump_dom(url, profile):
    got = subprocess.run([CHROMIUM, *FLAGS, "--user-data-dir=" + profile, "--dump-dom", url],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=BOUND, check=True)
    return got.stdout.decode("utf-8")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def check_example(page, examples, work):
    want = {"rows": open(os.path.join(examples, "ftplist.expected"), "rb").read(),
            "messages": open(os.path.join(examples, "ftplist.stdout"), "rb").read(),
            "status": b"0"}
    handler = functools.partial(QuietHandler, directory=page)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        for url in ("file://" + os.path.join(page, "index.html") + "#example",
                    "http://127.0.0.1:%d/index.html#example" % server.server_address[1]):
            dump = dump_dom(url, os.path.join(work, "profile-dump"))
            for name, bytes_ in want.items():
                if element(dump, name) != bytes_:
                    fail("%s: the element %s differs from the native program's" % (url, name))
            print("web_check: %s converts the example as the program does" % url)
    finally:
        server.shutdown()


ENTRY = ("Site   : ftp%d.example.org\r\nCountry: Testland\r\nGMT    : +1\r\nDate   : 01-Jan-95\r\n"
         "Source : a \"quoted\" source\r\nAlias  : alias%d\r\nAdmin  : admin@example.org\r\n"
         "Organ  : Example Organisation\r\nServer : ftpd\r\nSystem : Unix\r\nURL    : ftp://ftp%d.example.org/\r\n"
         "Comment: first line\r\n         continued here\r\nFiles  : /pub/*\r\n")


def big_list(path, size, unknown_every=1000):
    """A list of `size` bytes or a little more: entries of every field, a
    quote, continuations, an unknown keyword now and then; written in
    blocks."""
    with open(path, "wb") as f:
        f.write(b"Header text\r\nBEGIN_FTP_LIST\r\n")
        n, written, chunk = 0, 0, []
        while written < size:
            text = ENTRY % (n, n, n)
            if n % unknown_every == 7 % unknown_every:
                text += "Mirror : unknown keyword %d\r\n" % n
            data = text.encode() + b"\r\n"
            chunk.append(data)
            written += len(data)
            n += 1
            if len(chunk) == 4096:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class DevTools:
    """The DevTools protocol over --remote-debugging-pipe: JSON messages
    ended by NUL, commands on the browser's descriptor 3, replies and
    events on its 4."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        # Put in place before the descriptors not passed are closed.
        def descriptors():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.browser = subprocess.Popen([CHROMIUM, *FLAGS, "--user-data-dir=" + profile,
                                         "--remote-debugging-pipe", "about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=descriptors, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.pending = b""
        self.events = []
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + BOUND
        while True:
            reply = self.receive(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail("%s: %s" % (method, reply["error"]))
                return reply["result"]
            self.events.append(reply)

    def receive(self, deadline):
        while b"\0" not in self.pending:
            if time.monotonic() > deadline:
                fail("the browser did not answer in %d s" % BOUND)
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                fail("the browser ended")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        if "exceptionDetails" in result:
            fail("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except SystemExit:
            pass
        try:
            self.browser.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            self.browser.kill()


# What a user sees of each conversion, oldest first: its name, its state
# line, whether each save link is shown (it has a box in the layout) and
# what it saves as, and the section's text.
RESULTS = """(() => {
  const shown = e => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  return [...document.querySelectorAll('.result')].reverse().map(s => ({
    name: s.querySelector('h2').textContent,
    state: s.querySelector('.state').textContent,
    rows: shown(s.querySelector('a.save.rows')),
    utf8: shown(s.querySelector('a.save.utf8')),
    download: s.querySelector('a.save.rows').download,
    text: s.innerText.slice(0, 20000),
  }));
})()"""

FINISHED = re.compile(r": (converted, exit status 0|exit status \d+|the converter stopped)")


class Page:
    """The page in a browser tab, its downloads going to `downloads`."""

    def __init__(self, page, work):
        self.work = work
        self.downloads = os.path.join(work, "downloads")
        os.mkdir(self.downloads)
        self.tools = DevTools(os.path.join(work, "profile-pipe"))
        tools = self.tools
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        tools.session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": self.downloads,
                                                   "eventsEnabled": True}, session=False)
        for domain in ("Network", "Log", "Runtime", "Page", "DOM"):
            tools.send(domain + ".enable")
        tools.send("Page.navigate", {"url": "file://" + os.path.join(page, "index.html")})
        self.wait_for(lambda: tools.evaluate("document.readyState") == "complete", "the page to load")
        self.seen = 0

    def wait_for(self, done, what, bound=BOUND, each=None):
        deadline = time.monotonic() + bound
        while not done():
            if time.monotonic() > deadline:
                fail("waited %d s for %s" % (bound, what))
            if each:
                each()
            time.sleep(0.05)

    def results(self):
        return self.tools.evaluate(RESULTS)

    def convert(self, paths, how="pick", each=None):
        """The files at `paths` given to the page at once, picked or
        dropped: what the page shows of each once all have finished."""
        before = len(self.results())
        if how == "pick":
            root = self.tools.send("DOM.getDocument")["root"]["nodeId"]
            picker = self.tools.send("DOM.querySelector", {"nodeId": root, "selector": "#file"})["nodeId"]
            self.tools.send("DOM.setFileInputFiles", {"nodeId": picker, "files": paths})
        else:
            for kind in ("dragEnter", "dragOver", "drop"):
                self.tools.send("Input.dispatchDragEvent", {"type": kind, "x": 200, "y": 300, "data": {
                    "items": [], "files": paths, "dragOperationsMask": 1}})
        def finished():
            got = self.results()
            return len(got) >= before + len(paths) and all(FINISHED.search(r["state"]) for r in got[before:])
        self.wait_for(finished, "the page to convert %s" % paths, each=each)
        return self.results()[before:]

    def click(self, selector_js):
        """A click on the element the expression finds."""
        self.tools.evaluate("(%s).click()" % selector_js)

    def downloaded(self):
        """The path of the next download to complete."""
        def completed():
            self.tools.evaluate("1")  # takes the events that came meanwhile
            return any(e.get("method") == "Browser.downloadProgress" and e["params"]["state"] == "completed"
                       for e in self.tools.events[self.seen:])
        self.wait_for(completed, "a download")
        begun = [e["params"] for e in self.tools.events[self.seen:] if e.get("method") == "Browser.downloadWillBegin"]
        self.seen = len(self.tools.events)
        if len(begun) != 1:
            fail("%d downloads began, not one" % len(begun))
        path = os.path.join(self.downloads, begun[0]["suggestedFilename"])
        self.wait_for(lambda: os.path.exists(path), "the download %s on disk" % path)
        return begun[0]["suggestedFilename"], path

    def said(self):
        return self.tools.evaluate("document.getElementById('messages').textContent").encode("latin-1")

    def screenshot(self, path, width, height, scheme):
        self.tools.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                               "deviceScaleFactor": 1, "mobile": width < 600})
        self.tools.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme",
                                                                     "value": scheme}]})
        time.sleep(0.2)
        data = self.tools.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path + ".partial", "wb") as f:
            f.write(base64.b64decode(data))
        os.replace(path + ".partial", path)

    def problems(self):
        """What the page said and asked for that it must not have."""
        events = self.tools.events
        logged = [e["params"] for e in events if e.get("method") == "Runtime.exceptionThrown" or
                  (e.get("method") == "Log.entryAdded" and e["params"]["entry"]["level"] in ("error", "warning"))]
        asked = [e["params"]["request"]["url"] for e in events if e.get("method") == "Network.requestWillBeSent"]
        found = []
        if logged:
            found.append("the page said: %s" % logged[:3])
        if not any(u.startswith("file:") for u in asked):
            found.append("no request of the page was seen: the record of them does not work")
        foreign = [u for u in asked if not u.startswith(("file:", "blob:", "data:"))]
        if foreign:
            found.append("the page asked for %s" % foreign)
        return found


def renderer_memory(browser_pid):
    """Resident bytes of the browser's largest renderer process (the page's,
    with its workers) and of all its processes: the browser and its
    descendants."""
    parent, command, rss = {}, {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            with open("/proc/%d/stat" % pid) as f:
                parent[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command[pid] = f.read()
            with open("/proc/%d/status" % pid) as f:
                rss[pid] = next((int(line.split()[1]) * 1024 for line in f if line.startswith("VmRSS:")), 0)
        except (OSError, ValueError, IndexError):
            continue
    ours, grown = {browser_pid}, True
    while grown:
        grown = False
        for pid, up in parent.items():
            if up in ours and pid not in ours:
                ours.add(pid)
                grown = True
    everything = sum(rss.get(pid, 0) for pid in ours)
    # The page and its workers run in one renderer process; the others
    # (a spare one, about:blank's) only wait.
    renderer = max((rss.get(pid, 0) for pid in ours if b"--type=renderer" in command.get(pid, b"")), default=0)
    return renderer, everything


def check_largest(page, native, work, size):
    """The largest list in a page of its own, as a user would convert it:
    saved whole, the renderer bounded throughout, the progress moving."""
    os.mkdir(work)
    huge = os.path.join(work, "huge.txt")
    big_list(huge, size)
    huge_rows = os.path.join(work, "huge.csv")
    subprocess.run([native, huge, huge_rows], stdout=subprocess.DEVNULL, check=True, timeout=BOUND)
    problems, samples, progress, last = [], [], [], [0.0]
    page_ = Page(page, work)
    try:
        def sample():
            if time.monotonic() - last[0] >= 0.5:
                last[0] = time.monotonic()
                samples.append(renderer_memory(page_.tools.browser.pid))
                progress.append(page_.tools.evaluate(
                    "(([...document.querySelectorAll('.result progress')][0] || {}).value || 0)"))
        (got,) = page_.convert([huge], each=sample)
        page_.click("[...document.querySelectorAll('.result')][0].querySelector('a.save.rows')")
        name, saved = page_.downloaded()
        sample()
        problems += page_.problems()
    finally:
        page_.tools.close()
    peak_renderer = max(s[0] for s in samples)
    peak_browser = max(s[1] for s in samples)
    print("web_check: a list of %d bytes: the renderer's peak %.0f MiB, the browser's %.0f MiB (%d samples)"
          % (os.path.getsize(huge), peak_renderer / 2**20, peak_browser / 2**20, len(samples)))
    if not got["rows"] or sha256_of(saved) != sha256_of(huge_rows):
        problems.append("the saved rows of the %d-byte list differ from the native program's" % size)
    if peak_renderer >= RENDERER_LIMIT:
        problems.append("the renderer took %d MiB converting the largest list: %s"
                        % (peak_renderer >> 20, [s[0] >> 20 for s in samples]))
    moved = sorted(set(p for p in progress if p))
    if len(moved) < 3 or progress != sorted(progress):
        problems.append("the progress did not keep moving: %s" % progress[:20])
    return problems


def check_page(page, native, work, screenshots, big_size, timed):
    listing = os.path.join(work, "big list.txt")
    big_list(listing, 20 << 20)
    expected_rows = os.path.join(work, "expected.csv")
    expected_messages = subprocess.run([native, listing, expected_rows], stdout=subprocess.PIPE,
                                       check=True, timeout=BOUND).stdout
    unmarked = os.path.join(work, "no marker.txt")
    with open(unmarked, "wb") as f:
        f.write(b"Site   : before any list\r\n")
    never = b"*** Never found 'BEGIN_FTP_LIST' string.\r\n"
    problems = []

    page_ = Page(page, work)
    try:
        if any(r["rows"] or r["utf8"] for r in page_.results()):
            problems.append("a save link is shown before any list")
        # A failure first: nothing to save.
        (failed,) = page_.convert([unmarked])
        if not failed["state"].startswith("no marker.txt: exit status 1") or failed["rows"] or failed["utf8"]:
            problems.append("a list without its marker first: %s, its save links shown: %s, %s"
                            % (failed["state"], failed["rows"], failed["utf8"]))
        if page_.said() != never:
            problems.append("a list without its marker said %r" % page_.said())
        # The 20 MB list, then a failure: links beside the success only.
        started = time.monotonic()
        (done,) = page_.convert([listing])
        elapsed = time.monotonic() - started
        if not done["state"].startswith("big list.txt: converted, exit status 0") or not done["rows"]:
            problems.append("the 20 MB list: %s, its save link shown: %s" % (done["state"], done["rows"]))
        if page_.said() != expected_messages:
            problems.append("the 20 MB list's messages differ from the native program's")
        page_.click("[...document.querySelectorAll('.result')][0].querySelector('a.save.rows')")
        name, saved = page_.downloaded()
        if name != "big list.csv":
            problems.append("the rows are saved as '%s', not as 'big list.csv'" % name)
        elif sha256_of(saved) != sha256_of(expected_rows):
            problems.append("the saved rows of the 20 MB list differ from the native program's")
        (failed,) = page_.convert([unmarked])
        if failed["rows"] or failed["utf8"] or not page_.results()[-2]["rows"]:
            problems.append("after a success, a failure shows its save links: %s" % failed)
        if timed:
            print("page: %d bytes in %.3f s" % (os.path.getsize(listing), elapsed))
            return problems + page_.problems()

        # Messages past 8 KiB, a list named rows.csv, two lists at once
        # picked and dropped, one list picked twice: one conversion each.
        noisy = os.path.join(work, "noisy.txt")
        big_list(noisy, 300 << 10, unknown_every=1)
        noisy_said = subprocess.run([native, noisy, os.path.join(work, "noisy.csv")], stdout=subprocess.PIPE,
                                    check=True, timeout=BOUND).stdout
        assert len(noisy_said) > 3 * 8192
        rows_named = os.path.join(work, "rows.csv")
        shutil.copy(os.path.join(os.path.dirname(__file__), "..", "examples", "ftplist.txt"), rows_named)
        for how in ("pick", "drop"):
            got = page_.convert([noisy, rows_named], how)
            if [r["name"] for r in got] != ["noisy.txt", "rows.csv"] or not all(r["rows"] for r in got):
                problems.append("two lists %sed: %s" % (how, [(r["name"], r["state"], r["rows"]) for r in got]))
            if got and got[-1]["download"] != "rows.csv.csv":
                problems.append("a list named rows.csv is saved as %s" % got[-1]["download"])
        got = page_.convert([noisy]) + page_.convert([noisy])
        if len(got) != 2 or not all(r["rows"] for r in got):
            problems.append("one list picked twice: %s" % [(r["name"], r["state"]) for r in got])
        if page_.said() != noisy_said:
            problems.append("messages of %d bytes differ from the native program's" % len(noisy_said))
        # A folder as the list.
        folder = os.path.join(work, "a folder")
        os.mkdir(folder)
        for how in ("pick", "drop"):
            (got,) = page_.convert([folder], how)
            if not re.match(r"a folder: exit status 1", got["state"]) or got["rows"]:
                problems.append("a folder %sed: %s" % (how, got["state"]))
            said = page_.said()
            if said not in (b"a folder: I/O error\r\n", b"a folder: Is a directory\r\n"):
                problems.append("a folder %sed said %r, not the program's read failure" % (how, said))

        # The example through its link: its letters under CP437, and its
        # rows saved as UTF-8.
        page_.tools.evaluate("document.getElementById('codepage').value = 'CP437'")
        before = len(page_.results())
        page_.click("document.getElementById('try')")
        page_.wait_for(lambda: len(page_.results()) > before and FINISHED.search(page_.results()[-1]["state"]),
                       "the bundled example")
        example = page_.results()[-1]
        if "Datorf\u00f6rening" not in example["text"]:
            problems.append("the example's view does not show Datorf\u00f6rening under CP437")
        page_.click("[...document.querySelectorAll('.result')][0].querySelector('a.save.utf8')")
        name, saved = page_.downloaded()
        rows = open(os.path.join(os.path.dirname(__file__), "..", "examples", "ftplist.expected"), "rb").read()
        with open(saved, "rb") as f:
            utf8 = f.read()
        if name != "ftplist-utf8.csv" or utf8 != b"\xef\xbb\xbf" + rows.decode("cp437").encode("utf-8"):
            problems.append("the example's UTF-8 save (%s) is not a byte-order mark and its rows from CP437" % name)
        if screenshots:
            os.makedirs(screenshots, exist_ok=True)
            for width, height in ((390, 844), (1280, 900)):
                for scheme in ("light", "dark"):
                    page_.screenshot(os.path.join(screenshots, "page-%dx%d-%s.png" % (width, height, scheme)),
                                     width, height, scheme)
            page_.tools.send("Emulation.clearDeviceMetricsOverride")
            page_.tools.send("Emulation.setEmulatedMedia", {"features": []})

        problems += page_.problems()
    finally:
        page_.tools.close()
    if not problems:
        problems += check_largest(page, native, os.path.join(work, "largest"), big_size)
    if not problems:
        print("web_check: what a user sees holds: save links beside successes only, one conversion a list, "
              "a folder's read failure, the example's letters and UTF-8 rows, rows equal to the native "
              "program's")
    return problems


def main():
    args = sys.argv[1:]
    screenshots, big_size, timed = None, 1 << 30, False
    if "--screenshots" in args:
        at = args.index("--screenshots")
        screenshots = os.path.abspath(args[at + 1])
        del args[at:at + 2]
    if "--big" in args:
        at = args.index("--big")
        value = args[at + 1]
        big_size = int(value[:-1]) << {"K": 10, "M": 20, "G": 30}[value[-1]] if value[-1] in "KMG" else int(value)
        del args[at:at + 2]
    if "--time" in args:
        timed = True
        args.remove("--time")
    example_only = args[1:] == ["--example"]
    if not (example_only or len(args) == 2):
        print("usage:" + __doc__.split("usage:")[1].split("\n--big")[0].replace("\n       ", "\n"),
              file=sys.stderr)
        sys.exit(2)
    if not CHROMIUM:
        print("web_check: skipped: chromium is not installed")
        sys.exit(77)
    page = os.path.abspath(args[0])
    examples = page if example_only else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    work = tempfile.mkdtemp(prefix="tolvane-web-")
    try:
        check_example(page, examples, work)
        if not example_only:
            problems = check_page(page, os.path.abspath(args[1]), work, screenshots, big_size, timed)
            if problems:
                fail("; ".join(problems))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
