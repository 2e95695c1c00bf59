#!/usr/bin/env python3
"""Runs tolvane on hostile inputs made here (never kept): each must finish
within a generous bound, with the right exit status and output.  The
bound only catches a hang; speed is measured by bench/run.

usage: tests/hostile.py TOLVANE
"""
import errno
import os
import random
import resource
import subprocess
import sys
import tempfile
import threading
import time

BOUND = 300  # seconds per case
FILE_SIZE_LIMIT = 4 << 30  # the largest case writes far less; a faulty run never fills the disk


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
HEADER = (b'"Site","Country","GMT","Date","Source","Alias","Admin","Organ","Server",'
          b'"System","URL","Comment","Files",*EOR*\r\n')
NAMES = ["Site", "Country", "GMT", "Date", "Source", "Alias", "Admin", "Organ", "Server",
         "System", "URL", "Comment", "Files"]


def report(lengths):
    lines = [b"", b"Maximum field lengths:"]
    lines += [b"\t%-12s: %d" % (n.encode(), v) for n, v in zip(NAMES, lengths)]
    return b"\r\n".join(lines) + b"\r\n"


def run(exe, infile, workdir):
    out, so = os.path.join(workdir, "out.txt"), os.path.join(workdir, "stdout.txt")
    with open(so, "wb") as stdout:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", exe, infile, out], stdout=stdout,
                           stderr=subprocess.PIPE, timeout=BOUND, preexec_fn=limit_file_size)
    peak = int(r.stderr.split()[-1])
    return r.returncode, out, so, peak


def write(path, chunks):
    with open(path, "wb") as f:
        for c in chunks:
            f.write(c)


def feed_fifo(path, chunks):
    """Writes to a FIFO once its reader has opened it.  The writer end is
    opened without blocking, so a program that never opens the FIFO leaves
    this thread waiting no longer than the bound."""
    deadline = time.monotonic() + BOUND
    while True:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                return
            time.sleep(0.01)
    os.set_blocking(fd, True)
    with os.fdopen(fd, "wb") as f:
        for c in chunks:
            f.write(c)


def check(cond, what):
    if not cond:
        sys.exit(f"hostile: {what}")


def tail(path, n):
    with open(path, "rb") as f:
        f.seek(max(0, os.path.getsize(path) - n))
        return f.read()


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "in.txt")
        peaks = {}

        write(p, [b"BEGIN_FTP_LIST\r\nSite   : a\r\n"])
        status, out, so, peaks["1 KiB"] = run(exe, p, d)
        check(status == 0, "small input")

        # One line of 1 GiB without an LF: pieces, one warning, no row.
        write(p, [b"BEGIN_FTP_LIST\r\n"] + [b"x" * (1 << 20)] * 1024)
        status, out, so, peaks["1 GiB line"] = run(exe, p, d)
        check(status == 0 and os.path.getsize(out) == 0, "1 GiB line: status 0, no row")
        check(open(so, "rb").read() == b"*** Line 2 is longer than 254 characters: split into pieces\r\n"
              + report([0] * 13), "1 GiB line: one warning and the report")

        # Ten million lines of an unknown keyword, the warnings to a file.
        write(p, [b"BEGIN_FTP_LIST\r\n"] + [b"Bogus  : x\r\n" * 100000] * 100)
        status, out, so, _ = run(exe, p, d)
        check(status == 0 and open(out, "rb").read() == HEADER, "unknown keywords: header only")
        check(os.path.getsize(so) == sum(len(b"*** Unrecognized keyword at line %d: 'Bogus'\r\n" % n)
                                         for n in range(2, 10000002)) + len(report([0] * 13)),
              "unknown keywords: one warning a line")
        check(tail(so, 300).endswith(b"at line 10000001: 'Bogus'\r\n" + report([0] * 13)), "last warning")

        # 64 MiB of random bytes after the marker: well-formed rows.
        rng = random.Random(5)
        write(p, [b"BEGIN_FTP_LIST\r\n"] + [rng.randbytes(1 << 20) for _ in range(64)])
        status, out, so, _ = run(exe, p, d)
        check(status == 0, "random bytes: status 0")
        with open(out, "rb") as f:
            for row in f:
                check(row.endswith(b",*EOR*\r\n") and row.count(b'"') == 26, "random bytes: row format")
        check(tail(so, 400).endswith(b"\r\n") and b"Maximum field lengths:" in tail(so, 400), "random: report")

        # Every field of every record past 4095 characters: Site through
        # continuation lines (one Site line a record), the others through
        # repeated keyword lines.
        site = b"Site   : " + b"f" * 245 + b"\r\n" + (b" " * 9 + b"f" * 245 + b"\r\n") * 16
        entry = site + b"".join((b"%-7s: " % n.encode() + b"f" * 245 + b"\r\n") * 17 for n in NAMES[1:])
        write(p, [b"BEGIN_FTP_LIST\r\n"] + [entry] * 200)
        status, out, so, _ = run(exe, p, d)
        site_text = (b"f" * 245 + (b" " + b"f" * 245) * 16)[:4095]
        row = b'"' + site_text + b'",' + (b'"' + b"f" * 4095 + b'",') * 12 + b"*EOR*\r\n"
        check(status == 0 and open(out, "rb").read() == HEADER + row * 200, "full fields: rows")
        warnings = open(so, "rb").read().split(b"\r\n")[:-16]
        check(len(warnings) == 13 * 200 and all(b"truncated to 4095 characters" in w for w in warnings),
              "full fields: one warning per field and record")
        check(tail(so, 400).endswith(report([4095] * 13)), "full fields: report")

        # CRs only, Ctrl-Zs only: no marker.
        for name, byte in (("CRs", b"\r"), ("Ctrl-Zs", b"\x1a")):
            write(p, [byte * (1 << 20)] * 16)
            os.remove(os.path.join(d, "out.txt"))
            status, out, so, _ = run(exe, p, d)
            check(status == 1 and os.path.getsize(out) == 0, f"{name}: status 1, a new output created empty")
            check(open(so, "rb").read() == b"*** Never found 'BEGIN_FTP_LIST' string.\r\n", f"{name}: message")

        # The input as a FIFO, fed while the program reads it.
        fifo = os.path.join(d, "fifo")
        os.mkfifo(fifo)
        feed = threading.Thread(target=feed_fifo, args=(fifo, [b"BEGIN_FTP_LIST\r\n", b"Site   : a\r\n" * 1000]))
        feed.start()
        status, out, so, _ = run(exe, fifo, d)
        feed.join()
        check(status == 0 and open(out, "rb").read() == HEADER + b'"a",' + b'"",' * 12 + b"*EOR*\r\n" +
              (b'"a",' + b'"",' * 12 + b"*EOR*\r\n") * 999, "FIFO input")

        check(peaks["1 GiB line"] < 8 * 1024 and abs(peaks["1 GiB line"] - peaks["1 KiB"]) <= 1024,
              f"memory bounded: {peaks}")
        print(f"hostile: all cases passed; peak RSS 1 KiB input {peaks['1 KiB']} KiB, "
              f"1 GiB input {peaks['1 GiB line']} KiB")


if __name__ == "__main__":
    main()
