#!/usr/bin/env bash
# Runs the end-to-end table of the tests against the Windows build under
# Wine: same output files, messages and error reports, byte for byte; then
# converts the example under names outside any ANSI code page.
# usage: tests/wine_check.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
tests=$(cd "$1" && pwd)/tests/tolvane_tests
exe=$(cd "$2" && pwd)/tolvane.exe
examples=$(cd "$(dirname "$0")/../examples" && pwd)
WINEPREFIX=$(mktemp -d)
work=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$work"' EXIT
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

echo "== one output has one writer"
# The first run holds the output while it waits for the rest of its list
# from a FIFO; a second run into the same output is refused.
mkfifo "$work/list.fifo"
(cd "$work" && wine "$exe" list.fifo held.csv >first.txt 2>&1; echo "status $?" >>first.txt) &
first=$!
exec 7>"$work/list.fifo"
head -c 2000 "$examples/ftplist.txt" >&7
for _ in $(seq 400); do [ -e "$work/held.csv" ] && break; sleep 0.05; done
status=0
(cd "$work" && wine "$exe" "$in" held.csv >second.txt 2>&1) || status=$?
tail -c +2001 "$examples/ftplist.txt" >&7
exec 7>&-
wait "$first"
printf '*** Output is in use by another run.\r\n' | cmp - "$work/second.txt"
[ "$status" -eq 1 ]
cmp "$work/held.csv" "$examples/ftplist.expected"
echo "wine_check: the Windows build converts under Unicode names and keeps one writer to an output"
