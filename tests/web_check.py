#!/usr/bin/env python3
"""The page under headless Chromium, checked against the native program.

  1. index.html#example dumped by `chromium --headless --dump-dom`, opened
     from its folder and from a local web server: the elements rows,
     messages and status hold the example's rows, messages and 0, byte
     for byte.
  2. A list of about 20 MB given to the page's file input and its rows
     saved through the page's own save link, driven by the DevTools
     protocol (over a pipe: no other package): the saved file and the
     messages equal the native program's, and the page asked for nothing
     but its own files, said no error and broke no rule of its policy.
     Then a list without its start marker: status 1, the program's
     message, and no rows offered.

usage: tests/web_check.py PAGE_FOLDER NATIVE_PROGRAM [--time]
       tests/web_check.py PAGE_FOLDER --example
With --time the page's time for the 20 MB list is printed (bench/run);
with --example only the first check is made, on the example beside the
page (a release's folder holds one).
"""
import base64
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import http.server
import functools

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
         "--no-default-browser-check",
         "--disable-extensions", "--disable-background-networking", "--disable-sync"]
BOUND = 300  # seconds any one step may take before the check fails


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


def big_list(path, size):
    """A list of `size` bytes or a little more: entries of every field, a
    quote, continuations, an unknown keyword now and then."""
    entry = ("Site   : ftp%d.example.org\r\nCountry: Testland\r\nGMT    : +1\r\nDate   : 01-Jan-95\r\n"
             "Source : a \"quoted\" source\r\nAlias  : alias%d\r\nAdmin  : admin@example.org\r\n"
             "Organ  : Example Organisation\r\nServer : ftpd\r\nSystem : Unix\r\nURL    : ftp://ftp%d.example.org/\r\n"
             "Comment: first line\r\n         continued here\r\nFiles  : /pub/*\r\n")
    with open(path, "wb") as f:
        f.write(b"Header text\r\nBEGIN_FTP_LIST\r\n")
        n = 0
        while f.tell() < size:
            text = entry % (n, n, n)
            if n % 1000 == 7:
                text += "Mirror : unknown keyword %d\r\n" % n
            f.write(text.encode() + b"\r\n")
            n += 1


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
        self.browser.wait(timeout=BOUND)


def convert_in_page(tools, listing):
    """The list given to the page's file input: the status and the messages
    once the page has shown the status."""
    root = tools.send("DOM.getDocument")["root"]["nodeId"]
    picker = tools.send("DOM.querySelector", {"nodeId": root, "selector": "#file"})["nodeId"]
    tools.evaluate("document.getElementById('status').textContent = ''")
    started = time.monotonic()
    tools.send("DOM.setFileInputFiles", {"nodeId": picker, "files": [listing]})
    while tools.evaluate("document.getElementById('status').textContent") == "":
        if time.monotonic() > started + BOUND:
            fail("the page did not finish %s: %s" % (listing, tools.evaluate(
                "document.getElementById('state').textContent")))
        time.sleep(0.05)
    return (tools.evaluate("document.getElementById('status').textContent"),
            tools.evaluate("document.getElementById('messages').textContent").encode("latin-1"))


def check_big_list(page, native, work, timed):
    listing = os.path.join(work, "big list.txt")
    big_list(listing, 20 << 20)
    expected_rows = os.path.join(work, "expected.csv")
    expected_messages = subprocess.run([native, listing, expected_rows], stdout=subprocess.PIPE,
                                       check=True, timeout=BOUND).stdout
    downloads = os.path.join(work, "downloads")
    os.mkdir(downloads)

    tools = DevTools(os.path.join(work, "profile-pipe"))
    try:
        target = tools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        tools.session = tools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tools.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                   "eventsEnabled": True}, session=False)
        for domain in ("Network", "Log", "Runtime", "Page", "DOM"):
            tools.send(domain + ".enable")
        tools.send("Page.navigate", {"url": "file://" + os.path.join(page, "index.html")})
        deadline = time.monotonic() + BOUND
        while tools.evaluate("document.readyState") != "complete":
            if time.monotonic() > deadline:
                fail("the page did not load")
            time.sleep(0.05)
        started = time.monotonic()
        status, messages = convert_in_page(tools, listing)
        elapsed = time.monotonic() - started
        name = tools.evaluate("document.getElementById('save').download")
        tools.evaluate("document.getElementById('save').click()")
        while not any(e.get("method") == "Browser.downloadProgress" and e["params"]["state"] == "completed"
                      for e in tools.events):
            if time.monotonic() > started + 2 * BOUND:
                fail("the rows were not saved")
            tools.evaluate("1")  # takes the events that came meanwhile
            time.sleep(0.05)
        unmarked = os.path.join(work, "no marker.txt")
        with open(unmarked, "wb") as f:
            f.write(b"Site   : before any list\r\n")
        failed = convert_in_page(tools, unmarked)
        offered = tools.evaluate("!document.getElementById('save').hidden")
        logged = [e["params"] for e in tools.events if e.get("method") in ("Log.entryAdded", "Runtime.exceptionThrown")]
        asked = [e["params"]["request"]["url"] for e in tools.events if e.get("method") == "Network.requestWillBeSent"]
    finally:
        tools.close()

    if status != "0":
        fail("exit status %s in the page" % status)
    if name != "big list.csv":
        fail("the rows are saved as '%s', not as 'big list.csv'" % name)
    with open(os.path.join(downloads, name), "rb") as got, open(expected_rows, "rb") as want:
        if got.read() != want.read():
            fail("the saved rows differ from the native program's")
    if messages != expected_messages:
        fail("the messages differ from the native program's")
    if logged:
        fail("the page said: %s" % logged)
    if not any(u.startswith("file:") for u in asked):
        fail("no request of the page was seen: the record of them does not work")
    foreign = [u for u in asked if not u.startswith(("file:", "blob:", "data:"))]
    if foreign:
        fail("the page asked for %s" % foreign)
    if failed != ("1", b"*** Never found 'BEGIN_FTP_LIST' string.\r\n") or offered:
        fail("a list without its marker gave %s in the page%s" % (failed, ", its rows offered" if offered else ""))
    size = os.path.getsize(listing)
    print("web_check: a list of %d bytes converts in the page as the program does; "
          "one without its marker fails there, no rows offered" % size)
    if timed:
        print("page: %d bytes in %.3f s" % (size, elapsed))


def main():
    args = sys.argv[1:]
    example_only = args[1:] == ["--example"]
    timed = args[2:] == ["--time"]
    if not (example_only or len(args) == 2 or timed):
        print("usage:" + __doc__.split("usage:")[1].split("\n\n")[0].replace("\n       ", "\n"),
              file=sys.stderr)
        sys.exit(2)
    if not CHROMIUM:
        print("web_check: skipped: chromium is not installed")
        sys.exit(77)
    page = os.path.abspath(args[0])
    if example_only:
        examples = page
    else:
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    work = tempfile.mkdtemp(prefix="tolvane-web-")
    try:
        check_example(page, examples, work)
        if not example_only:
            check_big_list(page, os.path.abspath(args[1]), work, timed)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
