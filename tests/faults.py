#!/usr/bin/env python3
"""Runs tolvane under strace with one system call failing at a time.

Each row of the table below fails one call (read, write, close, openat,
stat, fstat, ftruncate, flock, fcntl or poll) on one file, at the first, a middle and the last
of that file's calls, interrupts it, or makes it return 0.  Every run must
either give results byte-identical to a clean run, or exit with status 1
and exactly one report line naming the right file.  The input must never
change, and the output file must hold exactly what the program had
converted when the call failed: the rows of every buffer written before
it, all the rows converted so far when the run stops on a failed read, or
what it held before the run when the failure came before the list.

Further checks: a stream writes nothing more after a failed write, standard
output is flushed at each line on a terminal only, and a run that hangs
fails its row and is killed.

usage: tests/faults.py TOLVANE
"""
import errno
import os
import pty
import shutil
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

SYSCALLS = ["read", "write", "close", "openat", "newfstatat", "fstat", "ftruncate", "flock", "fcntl", "poll",
            "ppoll"]
BOUND = 60  # seconds a run may take before it counts as a hang
FILE_SIZE_LIMIT = 1 << 30  # no run, however faulty, fills the disk


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))

# (what fails, on which file, how, what must happen)
#   same: results byte-identical to a clean run
#   fail: status 1 and one report line under the file's name
TABLE = [
    ("read", "in", "error=EIO", "fail"),
    ("read", "in", "error=EINTR", "same"),
    ("write", "out", "error=ENOSPC", "fail"),
    ("write", "out", "error=EIO", "fail"),
    ("write", "out", "error=EINTR", "same"),
    ("write", "out", "retval=0", "fail"),  # a write that takes nothing is no progress
    ("write", "stdout", "error=EIO", "fail"),
    ("write", "stdout", "error=ENOSPC", "fail"),
    ("write", "stdout", "error=EINTR", "same"),
    ("close", "in", "error=EIO", "same"),  # nothing is lost when the input fails to close
    ("close", "out", "error=EIO", "fail"),
    ("close", "out", "error=EINTR", "same"),
    ("openat", "in", "error=EACCES", "fail"),
    ("openat", "in", "error=EINTR", "same"),
    ("openat", "out", "error=EACCES", "fail"),
    ("openat", "out", "error=EINTR", "same"),
    ("fstat", "in", "error=EIO", "fail"),
    ("fstat", "out", "error=EIO", "fail"),
    ("ftruncate", "out", "error=EIO", "fail"),
    ("ftruncate", "out", "error=EINTR", "same"),
    ("flock", "out", "error=ENOLCK", "same"),  # no locks on this file system: no lock
    ("flock", "out", "error=EOPNOTSUPP", "same"),
    ("flock", "out", "error=EINVAL", "same"),
    ("flock", "out", "error=ENOSYS", "same"),  # a FUSE file system without lock calls
    ("flock", "out", "error=EINTR", "same"),
    ("flock", "out", "error=ENOMEM", "fail"),
    ("flock", "in", "error=ENOLCK", "same"),
    ("flock", "in", "error=EOPNOTSUPP", "same"),
    ("flock", "in", "error=EINVAL", "same"),
    ("flock", "in", "error=ENOSYS", "same"),
    ("flock", "in", "error=EINTR", "same"),
    ("flock", "in", "error=ENOMEM", "fail"),
    # The output's one fcntl is its lock on the far byte; the input's are
    # its lock and the end of non-blocking reads, so only a failure that
    # fails either is a row for it.
    ("fcntl", "out", "error=ENOLCK", "same"),
    ("fcntl", "out", "error=EOPNOTSUPP", "same"),
    ("fcntl", "out", "error=EINVAL", "same"),
    ("fcntl", "out", "error=ENOSYS", "same"),
    ("fcntl", "out", "error=EINTR", "same"),
    ("fcntl", "out", "error=ENOMEM", "fail"),
    ("fcntl", "in", "error=ENOMEM", "fail"),
]

EARLIER = b"what the output held before the run\r\n"


def make_list(path):
    """A few megabytes: many reads and row writes, and warnings enough for
    several writes to standard output.  Returns the end offset of every
    line and the indexes of the Site lines."""
    lines = [b"preamble", b"BEGIN_FTP_LIST"]
    sites = []
    for i in range(30000):
        sites.append(len(lines))
        lines.append(b"Site   : ftp%d.example" % i)
        lines.append(b"Comment: " + b"c" * 80)
        if i % 5 == 0:
            lines.append(b"Mirror : unknown keyword")
    ends, at = [], 0
    for line in lines:
        at += len(line) + 2
        ends.append(at)
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    return ends, sites


def run(exe, d, injects=(), log=None, closing="", stdout=None, stderr=None, feed=None):
    """Runs the program in `d` on in -> out, the output file first set to
    EARLIER; returns status (None after a hang), stdout, stderr.  `closing`
    is shell redirections such as ">&- 2>&-" that close standard
    descriptors of the program alone (a shell between strace and the
    program adds its own calls, so a traced run that closes them needs its
    own clean trace).  `stdout`/`stderr` are descriptors to use instead of
    capture files, closed here once the program has them; `feed` runs
    beside the program (a slow reader, say)."""
    with open(os.path.join(d, "out"), "wb") as f:
        f.write(EARLIER)
    cmd = ["strace", "-o", log or os.devnull, "-e", "trace=" + ",".join(SYSCALLS)]
    for inj in injects:
        cmd += ["-e", "inject=" + inj]
    if closing:
        cmd += ["sh", "-c", 'exec "$0" in out ' + closing, exe]
    else:
        cmd += [exe, "in", "out"]
    so_path, se_path = os.path.join(d, "stdout"), os.path.join(d, "stderr")
    with open(so_path, "wb") as so, open(se_path, "wb") as se:
        # Its own process group, so that a hang ends the tracer and the
        # traced program together.
        p = subprocess.Popen(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=stdout if stdout is not None else so,
                             stderr=stderr if stderr is not None else se, start_new_session=True,
                             preexec_fn=limit_file_size)
        # The program holds its own copies: a reader of a pipe sees its end
        # when the program's end goes.
        for fd in (stdout, stderr):
            if fd is not None:
                os.close(fd)
        helper = threading.Thread(target=feed) if feed else None
        if helper:
            helper.start()
        try:
            status = p.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            status = None
        if helper:
            helper.join()
    with open(so_path, "rb") as so, open(se_path, "rb") as se:
        return status, so.read(), se.read()


def reason_of(how):
    """The system's text for an injected failure, as the report must give
    it: the errno of the call that failed, or EIO for a write that took
    nothing."""
    if how.startswith("error="):
        return os.strerror(getattr(errno, how[len("error="):]))
    return os.strerror(errno.EIO)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


POLL = re.compile(r'^(?:\d+ +)?p?poll\(\[\{fd=1,')
CALL = re.compile(r'^(?:\d+ +)?(\w+)\((?:AT_FDCWD, "([^"]*)"|(-?\d+)).*\) += (-?\d+)')


def calls_by_file(log):
    """For each system call, the 1-based numbers of its calls on each of the
    program's files, as strace counts them for inject's when=, with what
    each returned."""
    count = {}
    fds = {1: "stdout", 2: "stderr"}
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
                if name == "close" and int(fd) in fds and target not in ("stdout", "stderr"):
                    del fds[int(fd)]
            if target:
                # A file examined by its name (before it is opened) or by
                # its descriptor.
                examined = "stat" if path is not None else "fstat"
                key = (examined if name in ("newfstatat", "fstat") else name, target)
                numbers.setdefault(key, []).append((name, count[name], ret))
    return numbers


# The scenarios after the table.  A row says what fails (`inject`, from the
# clean run's calls), which standard streams are closed (`closing`), what
# standard output and error are (`streams`) and what must hold (`expect`);
# `attempt` runs it and returns the problems found.
class Scenario:
    def __init__(self, name, expect, inject=lambda numbers: [], closing="", streams="files", traced=False):
        self.name, self.expect, self.inject = name, expect, inject
        self.closing, self.streams, self.traced = closing, streams, traced

    def attempt(self, exe, d, ctx, check):
        if self.closing:
            # A shell between strace and the program adds calls of its own:
            # they are counted in a clean run with the same closing.
            run(exe, d, log=ctx["fail_log"], closing=self.closing)
            ctx = dict(ctx, numbers=calls_by_file(ctx["fail_log"]))
        return STREAMS[self.streams](self, exe, d, ctx, check, self.inject(ctx["numbers"]))


def plain_files(scenario, exe, d, ctx, check, injects):
    result = run(exe, d, injects, log=ctx["fail_log"], closing=scenario.closing)
    return scenario.expect(result, ctx, check)


def reader_gone(scenario, exe, d, ctx, check, injects):
    r, w = os.pipe()
    os.close(r)  # a reader that has left before the first write
    result = run(exe, d, injects, log=ctx["fail_log"], stdout=w)
    return scenario.expect(result, ctx, check)


def drain_into(fd, keep, pause=0.0):
    def drain():
        time.sleep(pause)
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            keep.append(chunk)
    return drain


def terminal(on_tty):
    """Standard output a terminal (standard error a file), or a pipe
    (standard error a terminal)."""
    def streams(scenario, exe, d, ctx, check, injects):
        master, slave = pty.openpty()
        drained = []
        if on_tty:
            r, so, se = master, slave, None
        else:
            r, w = os.pipe()
            so, se = w, slave
        reader = threading.Thread(target=drain_into(r, drained))
        reader.start()
        result = run(exe, d, injects, log=ctx["fail_log"], stdout=so, stderr=se)
        reader.join(timeout=BOUND)
        for fd in {master, r}:
            os.close(fd)
        return scenario.expect(result, ctx, check)
    return streams


def non_blocking_late_reader(scenario, exe, d, ctx, check, injects):
    r, w = os.pipe()
    os.set_blocking(w, False)
    got = []
    result = run(exe, d, injects, log=ctx["fail_log"], stdout=w, feed=drain_into(r, got, pause=0.5))
    os.close(r)
    ctx["got"] = b"".join(got)
    return scenario.expect(result, ctx, check)


STREAMS = {"files": plain_files, "reader gone": reader_gone, "stdout a terminal": terminal(True),
           "stderr a terminal": terminal(False), "non-blocking, late reader": non_blocking_late_reader}


def writes_to_stdout(ctx):
    return len(calls_by_file(ctx["fail_log"]).get(("write", "stdout"), []))


def one_report(name, rows, how):
    """Status 1 and the one report for `name`, the output holding `rows`."""
    def expect(result, ctx, check):
        want = ctx[rows] if isinstance(rows, str) else rows
        return check("", "fail", result, name, want, reason_of(how), record=False)
    return expect


def then_silent(expect_first):
    """As `expect_first`, and the stream that failed was written once only."""
    def expect(result, ctx, check):
        problems = expect_first(result, ctx, check)
        if writes_to_stdout(ctx) != 1:
            problems.append("%d writes to stdout, not 1" % writes_to_stdout(ctx))
        return problems
    return expect


def gone_reader(result, ctx, check):
    problems = []
    if result[0] != 1 or writes_to_stdout(ctx) != 1 or ctx["read_out"]() != ctx["clean_rows"]:
        problems.append("status %s, %d writes to stdout (not 1), output %s" %
                        (result[0], writes_to_stdout(ctx),
                         "complete" if ctx["read_out"]() == ctx["clean_rows"] else "wrong"))
    return problems


def flushed(each_line):
    def expect(result, ctx, check):
        made, blocks = writes_to_stdout(ctx), len(ctx["clean_out"]) // 65536 + 1
        if result[0] != 0 or (made < ctx["lines"] if each_line else made > blocks):
            return ["status %s, %d writes for %d lines (%s)" %
                    (result[0], made, ctx["lines"], "one a line" if each_line else "at most %d" % blocks)]
        return []
    return expect


def waited_for(result, ctx, check):
    problems = []
    with open(ctx["fail_log"]) as f:
        polls = sum(1 for line in f if POLL.match(line))
    if result[0] != 0 or ctx["got"] != ctx["clean_out"] or ctx["read_out"]() != ctx["clean_rows"]:
        problems.append("status %s, %d of %d bytes" % (result[0], len(ctx["got"]), len(ctx["clean_out"])))
    if polls == 0:
        problems.append("the program never waited, so the row tests nothing")
    return problems


def rows_before_mid_read(result, ctx, check):
    reads = ctx["numbers"][("read", "in")]
    if result[0] != 1 or ctx["read_out"]() != ctx["converted_before_read"](reads, len(reads) // 2):
        return ["status %s, output file not the rows converted" % result[0]]
    return []


def nth(numbers, key, i, how):
    name, n, _ = numbers[key][i]
    return "%s:%s:when=%d" % (name, how, n)


SCENARIOS = [
    # A failed write and then a failed close of the output: one report.
    # Every close from the program's first one on fails, since the run
    # ends early and closes fewer files.
    Scenario("failed write, then failed close", one_report("out", b"", "error=ENOSPC"),
             inject=lambda n: [nth(n, ("write", "out"), 0, "error=ENOSPC"),
                               "%s:error=EIO:when=%d+" % min(n[("close", "in")] + n[("close", "out")])[:2]]),
    # After a failed write a stream writes nothing more.
    Scenario("write on stdout fails", then_silent(one_report("stdout", "clean_rows", "error=EIO")),
             inject=lambda n: [nth(n, ("write", "stdout"), 0, "error=EIO")]),
    Scenario("reader gone before the first write", gone_reader, streams="reader gone"),
    # Standard output is flushed at each line on a terminal, whatever
    # standard error is, and in blocks into a pipe, whatever standard
    # error is.
    Scenario("stdout a terminal, stderr a file", flushed(True), streams="stdout a terminal"),
    Scenario("stdout a pipe, stderr a terminal", flushed(False), streams="stderr a terminal"),
    # A full non-blocking standard output is waited for, also when the
    # wait is interrupted; the reader comes late.
    Scenario("non-blocking stdout", waited_for, streams="non-blocking, late reader"),
    Scenario("non-blocking stdout, poll interrupted", waited_for, streams="non-blocking, late reader",
             inject=lambda n: ["poll:error=EINTR:when=1"]),
    # A wait that fails is no delivered write: the messages are lost, so
    # it is reported with the wait's reason, and the rows are completed.
    Scenario("non-blocking stdout, poll fails", one_report("stdout", "clean_rows", "error=ENOMEM"),
             streams="non-blocking, late reader", inject=lambda n: ["poll:error=ENOMEM:when=1"]),
    # Standard output and error closed, and the input fails mid-run: the
    # report must not land among the rows.
    Scenario("closed stdout and stderr, read failure", rows_before_mid_read, closing=">&- 2>&-",
             inject=lambda n: [nth(n, ("read", "in"), len(n[("read", "in")]) // 2, "error=EIO")]),
]


def main():
    exe = os.path.abspath(sys.argv[1])
    # CTest takes 77 for a skip.
    if not shutil.which("strace"):
        print("faults: skipped: strace is not installed (apt-get install strace)")
        sys.exit(77)
    if os.environ.get("TOLVANE_SANITIZED"):
        print("faults: skipped: the sanitizers' leak check cannot run under a tracer")
        sys.exit(77)
    failures = []
    runs = 0
    with tempfile.TemporaryDirectory() as d:
        inp = os.path.join(d, "in")
        ends, sites = make_list(inp)
        original = read(inp)
        log = os.path.join(d, "trace")
        status, clean_out, clean_err = run(exe, d, log=log)
        clean_rows = read(os.path.join(d, "out"))
        if status != 0 or clean_err or len(clean_out) < 3 * 65536:
            sys.exit("faults: the clean run is not what the table needs")
        numbers = calls_by_file(log)
        row_ends = [m.end() for m in re.finditer(rb"\r\n", clean_rows)]

        def converted_before_read(calls, i):
            """What the output holds when read number i of the input fails:
            every row the lines read before it had finished."""
            got = sum(ret for _, _, ret in calls[:i])
            if ends[1] > got:  # the list had not started: the output is as it was
                return EARLIER
            done = sum(1 for s in sites if ends[s] <= got)  # a Site line writes the record before it
            return clean_rows[:row_ends[done - 1]] if done else b""

        def expected_output(syscall, target, calls, i, expect):
            if expect == "same" or target == "stdout" or (syscall, target) == ("close", "out"):
                return clean_rows
            if syscall == "read":
                return converted_before_read(calls, i)
            if syscall == "write":
                # What the writes before it delivered, back to its last row
                # end (each write ends at one).
                delivered = clean_rows[:sum(ret for _, _, ret in calls[:i])]
                return delivered[:delivered.rfind(b"\n") + 1]
            return EARLIER  # opening, examining or emptying failed: nothing was written

        def check(label, expect, result, name, want_rows, reason, record=True):
            """The problems of one run; a run of the table is counted and
            its problems recorded here, a scenario's by its own row."""
            nonlocal runs
            runs += record
            status, out, err = result
            rows = read(os.path.join(d, "out"))
            problems = []
            if status is None:
                problems.append("hung: killed after %d s" % BOUND)
                status = -1
            if read(inp) != original:
                problems.append("the input changed")
                with open(inp, "wb") as f:
                    f.write(original)
            if rows != want_rows:
                problems.append("the output file holds %s bytes, not the %d converted" %
                                (None if rows is None else len(rows), len(want_rows)))
            same = status == 0 and out == clean_out and err == b""
            report = name.encode() + b": " + reason.encode() + b"\r\n"
            one_report = status == 1 and err == report
            if expect == "same" and not same:
                problems.append("results differ from a clean run")
            if expect == "fail" and not one_report:
                problems.append("not status 1 with the one report %r" % report)
            if problems and record:
                failures.append("%s: %s (status %d, stderr %r)" % (label, "; ".join(problems), status, err[:200]))
            return problems

        for syscall, target, how, expect in TABLE:
            found = numbers.get((syscall, target), [])
            if not found:
                failures.append("%s on %s: no such call in the clean run" % (syscall, target))
                continue
            picks = sorted({0, len(found) // 2, len(found) - 1})
            for i in picks:
                real, n, _ = found[i]
                label = "%s on %s, call %d of %d, %s" % (syscall, target, i + 1, len(found), how)
                result = run(exe, d, ["%s:%s:when=%d" % (real, how, n)])
                check(label, expect, result, target, expected_output(syscall, target, found, i, expect),
                      reason_of(how))

        # The scenarios beyond one failing call: each a row of what fails,
        # which standard streams are closed, what standard output (and
        # error) is, and what must hold afterwards.
        fail_log = os.path.join(d, "failtrace")
        lines = clean_out.count(b"\r\n")
        ctx = {"numbers": numbers, "clean_out": clean_out, "clean_rows": clean_rows, "lines": lines,
               "fail_log": fail_log, "read_out": lambda: read(os.path.join(d, "out")),
               "converted_before_read": converted_before_read}
        for scenario in SCENARIOS:
            runs += 1
            problems = scenario.attempt(exe, d, ctx, check)
            failures.extend("%s: %s" % (scenario.name, p) for p in problems)

    for f in failures:
        print("faults:", f)
    print("faults: %d runs, %d failed" % (runs, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
