#!/usr/bin/env python3
"""A failure that a file system reports only at close, as network and FUSE
file systems do: a small FUSE file system mounted here takes every write
but keeps only the first CAP bytes of a file, and fails the close (FUSE's
flush) of a file it has dropped bytes of, or of every file.  The run must
report the failure under the output's name, exit with status 1, and leave
the output cut back to exactly the last row end within what the file
holds: found in the file's bytes, or where the file cannot be read back
(the file system refuses it), the end of the last of the program's writes
within them that it knows (its writes, each ending at a row's end, are seen
by strace).
The cases: the limit inside a later write, at a write's end, at a write's
last row end, past everything (a close that fails but loses nothing),
read back and not.  Needs root, /dev/fuse, Debian's python3-fusepy and
strace; skips (status 77) without them.

usage: tests/late_close.py TOLVANE
"""
import errno
import os
import re
import shutil
import resource
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def skip(why):
    print("late_close: skipped: " + why)
    sys.exit(SKIP)


if len(sys.argv) != 2:
    sys.exit(__doc__.split("usage: ")[1])
if os.geteuid() != 0:
    skip("mounting a FUSE file system needs root")
if not os.path.exists("/dev/fuse"):
    skip("there is no /dev/fuse")
try:
    import fusepy
except ImportError:
    skip("python3-fusepy is not installed")
STRACE = shutil.which("strace")
if not STRACE:
    skip("strace is not installed")


def limit():
    """No run, however faulty, fills the disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


class Lossy(fusepy.Operations):
    """Files in memory, each holding at most `cap` bytes; a writer that lost
    bytes (or, with `fail_all`, every writer) has every close of its file
    fail (a duplicate's too).  With `unreadable`, a file is never opened for
    reading."""

    def __init__(self):
        self.files, self.lost, self.next = {}, set(), 10
        self.cap, self.fail_all, self.unreadable = 0, False, False

    def getattr(self, path, fh=None):
        now = time.time()
        if path == "/":
            return dict(st_mode=0o40755, st_nlink=2, st_ino=1, st_atime=now, st_mtime=now, st_ctime=now)
        if path not in self.files:
            raise fusepy.FuseOSError(errno.ENOENT)
        return dict(st_mode=0o100644, st_nlink=1, st_size=len(self.files[path]), st_ino=hash(path) & 0xFFFF,
                    st_atime=now, st_mtime=now, st_ctime=now)

    def readdir(self, path, fh):
        return [".", ".."] + [name[1:] for name in self.files]

    def create(self, path, mode, fi=None):
        self.files[path] = bytearray()
        self.next += 1
        return self.next

    def open(self, path, flags):
        if path not in self.files:
            raise fusepy.FuseOSError(errno.ENOENT)
        if self.unreadable and (flags & os.O_ACCMODE) != os.O_WRONLY:
            raise fusepy.FuseOSError(errno.EACCES)
        self.next += 1
        return self.next

    def truncate(self, path, length, fh=None):
        del self.files[path][length:]

    def write(self, path, data, offset, fh):
        f = self.files[path]
        keep = data[:max(0, self.cap - offset)]
        if offset <= len(f):
            f[offset:offset + len(keep)] = keep
        if len(keep) < len(data) or self.fail_all:
            self.lost.add(fh)
        return len(data)

    def read(self, path, size, offset, fh):
        return bytes(self.files[path][offset:offset + size])

    def flush(self, path, fh):
        if fh in self.lost:
            raise fusepy.FuseOSError(errno.EIO)
        return 0


def write_ends(exe, listing, d):
    """Where each of the program's writes of its rows ends, seen by strace
    on a plain run."""
    log, out = os.path.join(d, "strace.log"), os.path.join(d, "traced")
    # A sanitized build's leak check cannot run under a tracer; the rest of
    # it can.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    subprocess.run([STRACE, "-qq", "-e", "trace=openat,write", "-e", "signal=none", "-o", log, exe, listing, out],
                   check=True, capture_output=True, preexec_fn=limit, env=env)
    fd, ends = None, []
    with open(log) as f:
        for line in f:
            m = re.match(r'openat\(AT_FDCWD, "%s", .*\) = (\d+)' % re.escape(out), line)
            if m:
                fd = m.group(1)
            m = re.match(r"write\((\d+), .*\) = (\d+)$", line)
            if m and m.group(1) == fd:
                ends.append((ends[-1] if ends else 0) + int(m.group(2)))
    return ends


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        mnt = os.path.join(d, "mnt")
        os.mkdir(mnt)
        # More writes than the program keeps the ends of (16), so that the
        # ones it knows are the later ones.
        lines = [b"BEGIN_FTP_LIST"]
        for i in range(160000):
            lines += [b"Site   : site%d" % i, b"Comment: " + b"c" * (100 + i % 17)]
        listing = os.path.join(d, "in")
        with open(listing, "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
        clean = subprocess.run([exe, listing, os.path.join(d, "clean")], capture_output=True, preexec_fn=limit)
        assert clean.returncode == 0, clean
        with open(os.path.join(d, "clean"), "rb") as f:
            rows = f.read()
        ends = write_ends(exe, listing, d)
        assert len(ends) > 20 and ends[-1] == len(rows), (len(ends), ends[-1:], len(rows))

        def last_row_end(cap):
            return rows.rfind(b"\n", 0, cap) + 1

        # The program knows, of each of its last 16 writes, where the last
        # row it holds ends (its end: each write ends at a row's end).
        def last_write_end(cap):
            return max(last_row_end(e) for e in ends if e <= cap)

        deep = ends[19] + 100003  # inside the 21st write, 5 from the end
        cases = [  # what, cap, closes fail all, unreadable, kept
            ("inside a later write, read back", deep, False, False, last_row_end(deep)),
            ("at a write's end, read back", ends[18], False, False, last_row_end(ends[18])),
            ("nothing lost, read back", len(rows) + 1, True, False, len(rows)),
            ("inside a later write, not read back", deep, False, True, last_write_end(deep)),
            ("at a write's end, not read back", ends[18], False, True, last_write_end(ends[18])),
            ("at the last row end of a write, not read back", last_row_end(ends[18]), False, True,
             last_row_end(ends[18])),
            ("nothing lost, not read back", len(rows) + 1, True, True, len(rows)),
        ]
        assert last_row_end(deep) > last_write_end(deep)

        lossy = Lossy()
        fs = threading.Thread(target=lambda: fusepy.FUSE(lossy, mnt, foreground=True, nothreads=True), daemon=True)
        fs.start()
        for _ in range(500):
            if os.path.ismount(mnt):
                break
            time.sleep(0.01)
        else:
            skip("the FUSE file system did not mount")
        problems = []
        try:
            for n, (what, cap, fail_all, unreadable, want) in enumerate(cases):
                # A new file each time: the kernel remembers the names it saw.
                out = os.path.join(mnt, "out%d" % n)
                lossy.cap, lossy.fail_all, lossy.unreadable = cap, fail_all, unreadable
                r = subprocess.run([exe, listing, out], capture_output=True, timeout=60, preexec_fn=limit)
                lossy.unreadable = False
                kept = bytes(lossy.files.get("/out%d" % n, b""))
                said = []
                if r.returncode != 1:
                    said.append("status %d, not 1" % r.returncode)
                if r.stderr != out.encode() + b": Input/output error\r\n":
                    said.append("standard error %r" % r.stderr)
                if kept != rows[:want]:
                    said.append("%d bytes kept, not %d" % (len(kept), want))
                if said:
                    problems.append("%s (the file holding %d bytes): %s" % (what, min(cap, len(rows)), ", ".join(said)))
                else:
                    print("late_close: %s: %d bytes of whole rows kept, status 1" % (what, len(kept)))
        finally:
            subprocess.run(["umount", mnt], check=False)
        if problems:
            print("late_close: " + "; ".join(problems))
            return 1
        return 0


sys.exit(main())
