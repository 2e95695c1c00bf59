#!/usr/bin/env python3
"""Runs tolvane under strace with one system call failing at a time.

Each row of the table below fails one call (read, write, close, openat,
fstat or ftruncate) on one file, at the first, a middle and the last of that file's
calls, or interrupts it.  Every run must either give results byte-identical
to a clean run, or exit with status 1 and exactly one report line naming
the right file; the input must never change, and the output file must hold
nothing but the rows of a clean run (a prefix of them).

usage: tests/faults.py TOLVANE
"""
import os
import re
import subprocess
import sys
import tempfile

SYSCALLS = ["read", "write", "close", "openat", "newfstatat", "fstat", "ftruncate"]

# (what fails, on which file, errno, what must happen)
#   same: results byte-identical to a clean run
#   fail: status 1 and one report line under the file's name
TABLE = [
    ("read", "in", "EIO", "fail"),
    ("read", "in", "EINTR", "same"),
    ("write", "out", "ENOSPC", "fail"),
    ("write", "out", "EIO", "fail"),
    ("write", "out", "EINTR", "same"),
    ("write", "stdout", "EIO", "fail"),
    ("write", "stdout", "ENOSPC", "fail"),
    ("write", "stdout", "EINTR", "same"),
    ("close", "in", "EIO", "same"),  # nothing is lost when the input fails to close
    ("close", "out", "EIO", "fail"),
    ("openat", "in", "EACCES", "fail"),
    ("openat", "out", "EACCES", "fail"),
    ("fstat", "in", "EIO", "fail"),
    ("fstat", "out", "EIO", "fail"),
    ("ftruncate", "out", "EIO", "fail"),  # the output is left as it was
]

REPORT_NAME = {"in": "in", "out": "out", "stdout": "stdout"}


def make_list(path):
    """A few megabytes: many reads and row writes, and warnings enough for
    several writes to standard output."""
    lines = [b"preamble", b"BEGIN_FTP_LIST"]
    for i in range(30000):
        lines.append(b"Site   : ftp%d.example" % i)
        lines.append(b"Comment: " + b"c" * 80)
        if i % 5 == 0:
            lines.append(b"Mirror : unknown keyword")
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")


def run(exe, d, injects=(), log=None, closing=""):
    """Runs the program in `d` on in -> out; returns status, stdout, stderr.
    `closing` is shell redirections such as ">&- 2>&-" that close standard
    descriptors of the program alone (a shell between strace and the program
    adds its own calls, so a traced run that closes them needs its own clean
    trace)."""
    cmd = ["strace", "-o", log or os.devnull, "-e", "trace=" + ",".join(SYSCALLS)]
    for inj in injects:
        cmd += ["-e", "inject=" + inj]
    if closing:
        cmd += ["sh", "-c", 'exec "$0" in out ' + closing, exe]
    else:
        cmd += [exe, "in", "out"]
    with open(os.path.join(d, "stdout"), "wb") as so, open(os.path.join(d, "stderr"), "wb") as se:
        status = subprocess.run(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=so, stderr=se,
                                timeout=120).returncode
    with open(os.path.join(d, "stdout"), "rb") as so, open(os.path.join(d, "stderr"), "rb") as se:
        return status, so.read(), se.read()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


CALL = re.compile(r'^(\w+)\((?:AT_FDCWD, "([^"]*)"|(-?\d+)).*\) += (-?\d+)')


def calls_by_file(log):
    """For each system call, the 1-based numbers of its calls on each of the
    program's files, as strace counts them for inject's when=."""
    count = {}
    fds = {1: "stdout"}
    numbers = {}
    with open(log) as f:
        for line in f:
            m = CALL.match(line)
            if not m:
                continue
            name, path, fd, ret = m.group(1), m.group(2), m.group(3), int(m.group(4))
            count[name] = count.get(name, 0) + 1
            if path is not None:
                target = path if path in ("in", "out") else None
                if name == "openat" and target and ret >= 0:
                    fds[ret] = target
            else:
                target = fds.get(int(fd))
                if name == "close" and int(fd) in fds and target != "stdout":
                    del fds[int(fd)]
            if target:
                key = ("fstat" if name in ("newfstatat", "fstat") else name, target)
                numbers.setdefault(key, []).append((name, count[name]))
    return numbers


def main():
    exe = os.path.abspath(sys.argv[1])
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as d:
        inp = os.path.join(d, "in")
        make_list(inp)
        original = read(inp)
        log = os.path.join(d, "trace")
        status, clean_out, clean_err = run(exe, d, log=log)
        clean_rows = read(os.path.join(d, "out"))
        if status != 0 or clean_err or len(clean_out) < 3 * 65536:
            sys.exit("faults: the clean run is not what the table needs")
        numbers = calls_by_file(log)

        def check(label, expect, result, name):
            nonlocal runs
            runs += 1
            status, out, err = result
            rows = read(os.path.join(d, "out"))
            problems = []
            if read(inp) != original:
                problems.append("the input changed")
                with open(inp, "wb") as f:
                    f.write(original)
            if rows is not None and clean_rows[:len(rows)] != rows:
                problems.append("the output file holds more than rows")
            same = status == 0 and out == clean_out and err == b"" and rows == clean_rows
            one_report = (status == 1 and err.count(b"\r\n") == 1 and err.endswith(b"\r\n")
                          and err.startswith(name.encode() + b": "))
            if expect == "same" and not same:
                problems.append("results differ from a clean run")
            if expect == "fail" and not one_report:
                problems.append("not status 1 with one report for %s" % name)
            if problems:
                failures.append("%s: %s (status %d, stderr %r)" % (label, "; ".join(problems), status, err[:200]))

        for syscall, target, errno, expect in TABLE:
            found = numbers.get((syscall, target), [])
            if not found:
                failures.append("%s on %s: no such call in the clean run" % (syscall, target))
                continue
            picks = sorted({0, len(found) // 2, len(found) - 1})
            for i in picks:
                real, n = found[i]
                label = "%s on %s, call %d of %d, %s" % (syscall, target, i + 1, len(found), errno)
                result = run(exe, d, ["%s:error=%s:when=%d" % (real, errno, n)])
                check(label, expect, result, REPORT_NAME[target])

        # A failed write and then a failed close of the output: one report.
        # Every close from the program's first one on fails, since the run
        # ends early and closes fewer files.
        (write_name, first_write), = numbers[("write", "out")][:1]
        close_name, close_at = min(numbers[("close", "in")] + numbers[("close", "out")])
        result = run(exe, d, ["%s:error=ENOSPC:when=%d" % (write_name, first_write),
                              "%s:error=EIO:when=%d+" % (close_name, close_at)])
        check("failed write, then failed close", "fail", result, "out")

        # Standard output and error closed, and the input fails mid-run: the
        # report must not land among the rows.
        closing = ">&- 2>&-"
        run(exe, d, log=log, closing=closing)
        reads = calls_by_file(log)[("read", "in")]
        read_name, mid_read = reads[len(reads) // 2]
        status, _, _ = run(exe, d, ["%s:error=EIO:when=%d" % (read_name, mid_read)], closing=closing)
        rows = read(os.path.join(d, "out"))
        runs += 1
        if status != 1 or rows is None or clean_rows[:len(rows)] != rows:
            failures.append("closed stdout and stderr, read failure: status %d, output file not rows only"
                            % status)

    for f in failures:
        print("faults:", f)
    print("faults: %d runs, %d failed" % (runs, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
