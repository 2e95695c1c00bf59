#!/usr/bin/env bash
# Runs the program under valgrind's memcheck on the given files and on
# every file of the given folders; fails on any error valgrind reports, and
# on any run that did not happen (valgrind could not start the program, or
# the program said nothing at all, which no run of it does).  At most JOBS
# valgrinds at once (default: the processor count).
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
    for _ in $(seq 20); do printf 'Comment: %0245d\r\n' 0; done
    printf '\r\r\r\x1a trailing'
} > "$tmp/awkward.txt"
inputs=("$tmp/awkward.txt")
for arg in "$@"; do
    if [ -d "$arg" ]; then inputs+=("$arg"/*); else inputs+=("$arg"); fi
done
jobs=${JOBS:-$(nproc)}
# One valgrind run per input, side by side; each writes into a folder of
# its own.  Exit 99 is valgrind's for an error it found; what valgrind says
# of itself goes to the program's standard error, beginning "valgrind:".
check_one() {
    local own status=0
    own=$(mktemp -d "$tmp/run.XXXXXX")
    valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
        --log-file="$own/valgrind.txt" "$exe" "$1" "$own/out.txt" > "$own/stdout.txt" 2> "$own/stderr.txt" || status=$?
    if [ "$status" = 99 ]; then
        cat "$own/valgrind.txt" >&2
        echo "memcheck: errors on $1" >&2
        return 1
    fi
    local ran=yes
    case $status in 0 | 1) ;; *) ran=no ;; esac
    if grep -q '^valgrind:' "$own/stderr.txt"; then ran=no; fi
    if [ ! -s "$own/stdout.txt" ] && [ ! -s "$own/stderr.txt" ]; then ran=no; fi
    if [ "$ran" = no ]; then
        cat "$own/stderr.txt" >&2
        echo "memcheck: the program did not run on $1 (status $status)" >&2
        return 1
    fi
}
export -f check_one
export exe tmp
# shellcheck disable=SC2016 # $1 is the inner shell's: the input xargs hands it
if ! printf '%s\0' "${inputs[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'check_one "$1"' check_one; then
    echo "memcheck: failed" >&2
    exit 1
fi
echo "memcheck: ${#inputs[@]} inputs clean"
