#!/usr/bin/env python3
"""A failure that a file system reports only at close, as network and FUSE
file systems do: a small FUSE file system mounted here takes every write
but keeps only the first CAP bytes of a file, and fails the close (FUSE's
flush) of a file it has dropped bytes of.  The run must report the failure
under the output's name, exit with status 1, and leave the output cut back
to whole rows.  Needs root, /dev/fuse and Debian's python3-fusepy; skips
(status 77) without them.

usage: tests/late_close.py TOLVANE
"""
import errno
import os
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

CAP = 300 * 1024 + 11  # inside a row, past the first flush of the rows


def limit():
    """No run, however faulty, fills the disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 30, 1 << 30))


class Lossy(fusepy.Operations):
    """Files in memory, each holding at most CAP bytes; a writer that lost
    bytes has every close of its file fail (a duplicate's too)."""

    def __init__(self):
        self.files, self.lost, self.next = {}, set(), 10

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
        self.next += 1
        return self.next

    def truncate(self, path, length, fh=None):
        del self.files[path][length:]

    def write(self, path, data, offset, fh):
        f = self.files[path]
        keep = data[:max(0, CAP - offset)]
        if offset <= len(f):
            f[offset:offset + len(keep)] = keep
        if len(keep) < len(data):
            self.lost.add(fh)
        return len(data)

    def read(self, path, size, offset, fh):
        return bytes(self.files[path][offset:offset + size])

    def flush(self, path, fh):
        if fh in self.lost:
            raise fusepy.FuseOSError(errno.EIO)
        return 0


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        mnt = os.path.join(d, "mnt")
        os.mkdir(mnt)
        lines = [b"BEGIN_FTP_LIST"]
        for i in range(20000):
            lines += [b"Site   : site%d" % i, b"Comment: " + b"c" * 100]
        listing = os.path.join(d, "in")
        with open(listing, "wb") as f:
            f.write(b"\r\n".join(lines) + b"\r\n")
        clean = subprocess.run([exe, listing, os.path.join(d, "clean")], capture_output=True, preexec_fn=limit)
        assert clean.returncode == 0, clean
        with open(os.path.join(d, "clean"), "rb") as f:
            rows = f.read()
        assert len(rows) > CAP

        fs = threading.Thread(target=lambda: fusepy.FUSE(Lossy(), mnt, foreground=True, nothreads=True),
                              daemon=True)
        fs.start()
        for _ in range(500):
            if os.path.ismount(mnt):
                break
            time.sleep(0.01)
        else:
            skip("the FUSE file system did not mount")
        try:
            out = os.path.join(mnt, "out")
            r = subprocess.run([exe, listing, out], capture_output=True, timeout=60, preexec_fn=limit)
            with open(out, "rb") as f:
                kept = f.read()
        finally:
            subprocess.run(["umount", mnt], check=False)
        problems = []
        if r.returncode != 1:
            problems.append("status %d, not 1" % r.returncode)
        if r.stderr != out.encode() + b": Input/output error\r\n":
            problems.append("standard error %r" % r.stderr)
        if not kept.endswith(b"*EOR*\r\n") or rows[:len(kept)] != kept:
            problems.append("the output (%d bytes) is no whole rows of the conversion: ...%r"
                            % (len(kept), kept[-40:]))
        if problems:
            print("late_close: " + "; ".join(problems))
            return 1
        print("late_close: a failure reported at close leaves %d bytes of whole rows, status 1" % len(kept))
        return 0


sys.exit(main())
