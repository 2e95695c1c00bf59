#!/usr/bin/env bash
# Runs the program under valgrind's memcheck on the given files and on
# every file of the given folders; fails on any error valgrind reports.
# usage: memcheck.sh TOLVANE FILE-OR-FOLDER...
set -euo pipefail
if [ -n "${TOLVANE_STATIC:-}" ]; then
    echo "memcheck: skipped: a statically linked program keeps its own allocator, which memcheck cannot watch"
    exit 77
fi
exe=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A few awkward inputs made here: long lines, NULs, stray CRs, full fields.
{
    printf 'BEGIN_FTP_LIST\r\nSite   : s\r\n'
    head -c 3000 /dev/zero | tr '\0' 'x'
    printf '\r\n\0Site   : a\0b\r\nURL    : u\rv\r\n'
    for i in $(seq 20); do printf 'Comment: %0245d\r\n' 0; done
    printf '\r\r\r\x1a trailing'
} > "$tmp/awkward.txt"
inputs=("$tmp/awkward.txt")
for arg in "$@"; do
    if [ -d "$arg" ]; then inputs+=("$arg"/*); else inputs+=("$arg"); fi
done
for f in "${inputs[@]}"; do
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        "$exe" "$f" "$tmp/out.txt" > "$tmp/stdout.txt" || status=$?
    if [ "${status:-0}" = 99 ]; then
        echo "memcheck: errors on $f" >&2
        exit 1
    fi
    status=0
done
echo "memcheck: ${#inputs[@]} inputs clean"
