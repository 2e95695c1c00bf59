#!/usr/bin/env bash
# Cross-builds tolvane for another processor and checks it under qemu user
# mode against the native build: the native end-to-end and environment
# tests run the foreign program, and every file of the fuzz corpus and
# inputs with CR, LF and Ctrl-Z at the reader's block edges must give the
# same output file, standard output, standard error and exit status from
# both builds.
#
# usage: tests/cross_check.sh TARGET NATIVE_BUILD_DIR [JOBS]
#   TARGET: the triple of a line of packaging/targets.tsv that runs under
#   qemu, with its toolchain file cmake/TARGET.cmake (needs that cross
#   compiler, g++-TARGET, and qemu-user); builds into build-TARGET and
#   build-TARGET-dynamic in the current folder, with JOBS parallel jobs
#   (default: $JOBS, else the processor count)
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
target=$1
native=$(cd "$2" && pwd)
jobs=${3:-${JOBS:-$(nproc)}}
src=$(cd "$(dirname "$0")/.." && pwd)
# The emulator is the one the table of targets names.
toolchain=$src/cmake/$target.cmake
qemu=$(awk -F'\t' -v t="$target" '!/^#/ && $3 == t && $4 != "-" {print $4}' "$src/packaging/targets.tsv")
if [ -z "$qemu" ] || [ ! -f "$toolchain" ]; then
    echo "cross_check: $target is no line of packaging/targets.tsv run under qemu, or has no cmake/$target.cmake" >&2
    exit 2
fi

# A static program for the checks, and a dynamic one that a failing calloc
# can be preloaded into.
static=$PWD/build-$target
dynamic=$PWD/build-$target-dynamic
cmake -S "$src" -B "$static" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DTOLVANE_TESTS=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$static" -j "$jobs" --target tolvane
cmake -S "$src" -B "$dynamic" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCROSS_DYNAMIC=ON -DTOLVANE_TESTS=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$dynamic" -j "$jobs" --target tolvane fail_calloc
sysroot=$(dirname "$(dirname "$(realpath "$("$target-g++" -print-file-name=libc.so.6)")")")

echo "== $target: end-to-end and environment tests under $qemu"
TOLVANE_TEST_RUNNER=$qemu TOLVANE_TEST_EXE=$static/tolvane \
    "$native/tests/tolvane_tests" --gtest_filter='EndToEnd.*:Table/EndToEndTable.*:Environment.*:-EndToEnd.OutOfMemory*' --gtest_brief=1
echo "== $target: out of memory, with a failing calloc preloaded"
QEMU_LD_PREFIX=$sysroot TOLVANE_TEST_RUNNER=$qemu TOLVANE_TEST_EXE=$dynamic/tolvane \
    TOLVANE_TEST_PRELOAD="QEMU_SET_ENV=LD_PRELOAD=$dynamic/tests/libfail_calloc.so" \
    "$native/tests/tolvane_tests" --gtest_filter='EndToEnd.OutOfMemory*' --gtest_brief=1

echo "== $target: the fuzz corpus, native against foreign"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert() {  # convert TAG PROGRAM... INPUT: results in $tmp/TAG.*
    local tag=$1 status=0
    shift
    "$@" "$tmp/$tag.out" >"$tmp/$tag.stdout" 2>"$tmp/$tag.stderr" || status=$?
    echo "$status" >"$tmp/$tag.status"
}
# Inputs with the bytes the reader treats apart (CR, LF, Ctrl-Z) at the
# edges of its 256 KiB blocks, which no corpus file reaches: made here,
# each a list cut at OFFSET bytes, then the bytes given, then a last entry.
edges=$tmp/edges
mkdir "$edges"
{
    printf 'BEGIN_FTP_LIST\r\n'
    for ((i = 0; i < 9000; i++)); do printf 'Site   : s%d\r\nComment: %040d\r\n' "$i" "$i"; done
} > "$tmp/list"
edge_input() {  # edge_input NAME OFFSET PRINTF-BYTES
    head -c "$2" "$tmp/list" > "$edges/$1"
    # shellcheck disable=SC2059 # the bytes are a printf format on purpose
    printf "$3" >> "$edges/$1"
    printf 'Site   : after the edge\r\nURL    : u\r\n' >> "$edges/$1"
}
block=262144
edge_input cr-lf-split $((block - 1)) '\r\n'
edge_input lone-cr-last $((block - 1)) '\rx'
edge_input lone-cr-first $block '\rx'
edge_input ctrl-z-last $((block - 1)) '\032'
edge_input ctrl-z-first $block '\032'
edge_input cr-cr-lf $((block - 2)) '\r\r\n'
edge_input lf-lf $((block - 1)) '\n\n'
edge_input second-edge-crlf $((2 * block - 1)) '\r\n'
count=0
for f in "$src"/fuzz/corpus/* "$edges"/*; do
    rm -f "$tmp"/native.* "$tmp"/foreign.*
    convert native "$native/tolvane" "$f"
    convert foreign "$qemu" "$static/tolvane" "$f"
    for part in out stdout stderr status; do
        if ! cmp -s "$tmp/native.$part" "$tmp/foreign.$part"; then
            echo "cross_check: $target differs from the native build on $(basename "$f") ($part)" >&2
            exit 1
        fi
    done
    count=$((count + 1))
done
echo "cross_check: $target: $count corpus and block-edge inputs identical"
