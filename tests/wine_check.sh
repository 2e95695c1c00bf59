#!/usr/bin/env bash
# Runs the end-to-end table of the tests against the Windows build under
# Wine: same output files, messages and error reports, byte for byte; then
# converts the example under names outside any ANSI code page, holds the
# locks against other Windows runs and native ones both ways, keeps the
# whole rows a write cut short delivered, cuts back and fails on Ctrl-C,
# and refuses a standard stream that the Unix shell or cmd redirected onto
# the input or the output.  Every run of a program has a time bound.
# usage: tests/wine_check.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
tests=$(cd "$1" && pwd)/tests/tolvane_tests
native=$(cd "$1" && pwd)/tolvane
exe=$(cd "$2" && pwd)/tolvane.exe
examples=$(cd "$(dirname "$0")/../examples" && pwd)
WINEPREFIX=$(mktemp -d)
work=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"' EXIT
# No run may wait for ever: a program still running after this long fails
# the check.
bound=120
wine() { timeout "$bound" wine "$@"; }
wineboot -i >/dev/null 2>&1
TOLVANE_TEST_RUNNER=wine TOLVANE_TEST_EXE="$exe" "$tests" --gtest_filter='EndToEnd.*:Table/EndToEndTable.*'

echo "== names in CJK, Greek and Cyrillic letters, with a space"
in="列表 Ωμέγα Список.txt"
out="行 Ωμέγα Строки.csv"
cp "$examples/ftplist.txt" "$work/$in"
(cd "$work" && wine "$exe" "$in" "$out" >stdout.txt)
cmp "$work/$out" "$examples/ftplist.expected"
cmp "$work/stdout.txt" "$examples/ftplist.stdout"
# A missing one is reported under its own name, in UTF-8.
status=0
(cd "$work" && wine "$exe" "缺 Λείπει.txt" "$out" >/dev/null 2>stderr.txt) || status=$?
printf '缺 Λείπει.txt: No such file or directory\r\n' | cmp - "$work/stderr.txt"
[ "$status" -eq 1 ]

# Waits, within the bound, until FILE exists and holds more than SIZE bytes.
await_file() {  # await_file FILE [SIZE]
    local i
    for ((i = 0; i < bound * 20; i++)); do
        [ "$(stat -c %s "$1" 2>/dev/null || echo -1)" -gt "${2:--1}" ] && return 0
        sleep 0.05
    done
    echo "wine_check: $1 never held more than ${2:--1} bytes" >&2
    return 1
}

echo "== one output has one writer"
# The first run holds the output while it waits for the rest of its list
# from a FIFO; a second run into the same output is refused.
mkfifo "$work/list.fifo"
(cd "$work" && wine "$exe" list.fifo held.csv >first.txt 2>&1; echo "status $?" >>first.txt) &
first=$!
exec 7>"$work/list.fifo"
head -c 2000 "$examples/ftplist.txt" >&7
await_file "$work/held.csv"
status=0
(cd "$work" && wine "$exe" "$in" held.csv >second.txt 2>&1) || status=$?
tail -c +2001 "$examples/ftplist.txt" >&7
exec 7>&-
wait "$first"
printf '*** Output is in use by another run.\r\n' | cmp - "$work/second.txt"
[ "$status" -eq 1 ]
cmp "$work/held.csv" "$examples/ftplist.expected"
echo "wine_check: the Windows build converts under Unicode names and keeps one writer to an output"

# RUN-1 holds held.csv while its list comes from a FIFO; RUN-2 is then
# refused with MESSAGE.  Each RUN is "wine" (the Windows build) or
# "native"; the rest of a command line follows.
holds() {  # holds FIRST SECOND MESSAGE SECOND-ARGS...
    local first=$1 second=$2 message=$3 status=0 pid
    shift 3
    rm -f "$work/held.csv" "$work/list.fifo" "$work/second.txt"
    mkfifo "$work/list.fifo"
    if [ "$first" = wine ]; then
        (cd "$work" && wine "$exe" list.fifo held.csv >/dev/null 2>&1) &
    else
        (cd "$work" && timeout "$bound" "$native" list.fifo held.csv >/dev/null 2>&1) &
    fi
    pid=$!
    exec 7>"$work/list.fifo"
    head -c 2000 "$examples/ftplist.txt" >&7
    await_file "$work/held.csv"
    sleep 0.5  # the list has begun: held.csv is emptied and locked
    if [ "$second" = wine ]; then
        (cd "$work" && wine "$exe" "$@" >second.txt 2>&1) || status=$?
    else
        (cd "$work" && timeout "$bound" "$native" "$@" >second.txt 2>&1) || status=$?
    fi
    tail -c +2001 "$examples/ftplist.txt" >&7
    exec 7>&-
    wait "$pid"
    if ! printf '%s\r\n' "$message" | cmp -s - "$work/second.txt" || [ "$status" -ne 1 ]; then
        echo "wine_check: $first holding held.csv, $second $*: status $status, said: $(cat -v "$work/second.txt")" >&2
        return 1
    fi
    cmp "$work/held.csv" "$examples/ftplist.expected"
}
echo "== the locks, between Windows runs and native ones"
cp "$examples/ftplist.txt" "$work/other.txt"
holds wine wine "*** Input is in use by another run." held.csv x.csv
holds wine native "*** Output is in use by another run." other.txt held.csv
holds native wine "*** Output is in use by another run." other.txt held.csv
holds native wine "*** Input is in use by another run." held.csv x.csv
[ ! -e "$work/x.csv" ]
echo "wine_check: the input's and the output's locks hold between Windows and native runs"

# A list whose rows fill the output buffer several times over, and its
# rows as the native program writes them.
for ((i = 0; i < 20000; i++)); do printf 'Site   : site%d\r\nComment: %0100d\r\n' "$i" "$i"; done |
    { printf 'BEGIN_FTP_LIST\r\n'; cat; } > "$work/long.txt"
"$native" "$work/long.txt" "$work/long.csv" >/dev/null
# Whole rows: a prefix of the full conversion that is not empty and ends a
# row.
whole_rows() {  # whole_rows FILE WHAT
    local size
    size=$(stat -c %s "$1")
    if [ "$size" -eq 0 ] || ! cmp -s -n "$size" "$1" "$work/long.csv" ||
        [ "$(tail -c 7 "$1" | od -An -c | tr -d ' ')" != '*EOR*\r\n' ]; then
        echo "wine_check: $2 holds $size bytes that are not whole rows" >&2
        return 1
    fi
}

# Windows' locks are mandatory: a lock over the rows would block their
# readers.  Wine keeps a Windows run's lock as a POSIX lock, so where it
# lies is seen from here: on the far byte (2^63 - 2) only.
echo "== the lock of a held output blocks no reader of its rows"
rm -f "$work/held.csv" "$work/list.fifo"
mkfifo "$work/list.fifo"
(cd "$work" && wine "$exe" list.fifo held.csv >/dev/null 2>&1) &
pid=$!
exec 7>"$work/list.fifo"
head -c 1000000 "$work/long.txt" >&7
await_file "$work/held.csv" 0
locks=$(python3 - "$work/held.csv" <<'EOF_PY'
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
def held(start, length):  # struct flock on x86_64: type, whence, start, len, pid
    asked = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, start, length, 0)
    return struct.unpack("hhqqi4x", fcntl.fcntl(fd, fcntl.F_GETLK, asked))[0] != fcntl.F_UNLCK
print("rows %s, far byte %s" % (held(0, (1 << 63) - 2), held((1 << 63) - 2, 1)))
EOF_PY
)
tail -c +1000001 "$work/long.txt" >&7
exec 7>&-
wait "$pid"
[ "$locks" = "rows False, far byte True" ] || { echo "wine_check: the held output's locks: $locks" >&2; exit 1; }
cmp "$work/held.csv" "$work/long.csv"
echo "wine_check: a held output is locked on its far byte only"

echo "== a full disk"
if [ "$(id -u)" = 0 ] && mkdir "$work/disk" && mount -t tmpfs -o size=600k tolvane-wine "$work/disk" 2>/dev/null; then
    status=0
    (cd "$work" && wine "$exe" long.txt 'disk\out.csv' >/dev/null 2>&1) || status=$?
    cp "$work/disk/out.csv" "$work/full.csv"
    umount "$work/disk"
    # Wine's C runtime reports a full disk as a bad descriptor: only the
    # rows and the status are checked.
    [ "$status" -eq 1 ] || { echo "wine_check: a full disk gave status $status" >&2; exit 1; }
    whole_rows "$work/full.csv" "the output on a full disk"
    echo "wine_check: a full disk leaves whole rows, status 1"
else
    echo "wine_check: skipped the full disk: mounting a small file system needs root"
fi

echo "== a write cut short by a file-size limit"
# Wine writes up to the limit and fails the rest; SIGXFSZ ignored as the
# program ignores it natively (Windows has no such signal to ignore).
for limit in 700001 524288 1000003; do
    rm -f "$work/limited.csv"
    status=0
    (cd "$work" && trap '' XFSZ && exec prlimit --fsize="$limit" timeout "$bound" wine "$exe" long.txt \
        limited.csv >/dev/null 2>&1) || status=$?
    # The longest run of whole rows within the limit.
    want=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read(int(sys.argv[2])).rfind(b"\n") + 1)' \
        "$work/long.csv" "$limit")
    if [ "$status" -ne 1 ] || [ "$(stat -c %s "$work/limited.csv")" -ne "$want" ] ||
        ! cmp -s -n "$want" "$work/limited.csv" "$work/long.csv"; then
        echo "wine_check: a limit of $limit left $(stat -c %s "$work/limited.csv") bytes, not $want, status $status" >&2
        exit 1
    fi
done
echo "wine_check: a write cut short keeps the whole rows it delivered, status 1"

echo "== Ctrl-C"
# Wine passes SIGINT to a program with a console handler as Ctrl-C.  Once
# the list has started: the output cut back to whole rows; before it: the
# old output as it was; either way a failure status.
ctrl_c() {  # ctrl_c BYTES-OF-LIST OUTPUT-SIZE-TO-WAIT-FOR
    rm -f "$work/list.fifo"
    mkfifo "$work/list.fifo"
    (cd "$work" && exec timeout "$bound" wine "$exe" list.fifo broken.csv >/dev/null 2>&1) &
    local pid=$! status=0
    exec 7>"$work/list.fifo"
    head -c "$1" "$work/long.txt" >&7
    await_file "$work/broken.csv" "$2"
    sleep 0.5
    kill -INT "$pid"  # timeout passes it on
    wait "$pid" || status=$?
    exec 7>&-
    [ "$status" -ne 0 ] || { echo "wine_check: Ctrl-C after $1 bytes of the list gave status 0" >&2; exit 1; }
}
ctrl_c 1000000 200000
whole_rows "$work/broken.csv" "the output after Ctrl-C"
printf 'old rows\r\n' >"$work/broken.csv"
ctrl_c 10 9  # the preamble only: the start line never came
printf 'old rows\r\n' | cmp - "$work/broken.csv"
echo "wine_check: Ctrl-C leaves whole rows or the old output, and a failure status"

echo "== the Unix shell's redirections"
cp "$examples/ftplist.txt" "$work/in.txt"
status=0
# shellcheck disable=SC2094 # the program must refuse this, reading in.txt unchanged
(cd "$work" && wine "$exe" in.txt out.txt >> in.txt 2>err.txt) || status=$?
[ "$status" -eq 1 ]
cmp "$work/in.txt" "$examples/ftplist.txt"
printf '*** Input and standard output are the same file.\r\n' | cmp - "$work/err.txt"
(cd "$work" && wine "$exe" in.txt out.txt > report.txt)
cmp "$work/out.txt" "$examples/ftplist.expected"
cmp "$work/report.txt" "$examples/ftplist.stdout"
echo "wine_check: a stream the Unix shell redirected onto the input is refused; one onto a report converts"

echo "== cmd's redirection onto the output"
# cmd holds out.csv open for the redirection, so the program's own open
# of it would fail: the stream is refused by the output's name first, and
# nothing is written into it.
cp "$exe" "$work/tolvane.exe"
printf 'old rows\r\n' >"$work/out.csv"
status=0
(cd "$work" && wine cmd /c "tolvane.exe in.txt out.csv 2>> out.csv" >said.txt 2>/dev/null) || status=$?
[ "$status" -eq 1 ] || { echo "wine_check: cmd's 2>> onto the output gave status $status" >&2; exit 1; }
printf 'old rows\r\n' | cmp - "$work/out.csv"
printf '*** Output and standard error are the same file.\r\n' | cmp - "$work/said.txt"
echo "wine_check: a stream cmd redirected onto the output is refused, the output untouched"
