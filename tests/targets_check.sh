#!/usr/bin/env bash
# Holds what names the processors against the one table of them,
# packaging/targets.tsv: each line run under qemu has its toolchain file
# cmake/TRIPLE.cmake naming that triple, and no other toolchain file for
# Linux is there; HACKING.md's table of processors and RELEASING.md's rows
# of the Linux tarballs are the ones the table makes, in its order, and no
# others; no other file names a processor's triple or qemu program.
# With --tables it prints the two tables as the table makes them, for the
# docs.
# usage: tests/targets_check.sh [--tables]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
table=$src/packaging/targets.tsv
fail() { echo "targets_check: $*" >&2; exit 1; }

# HACKING.md's rows: every processor checked under qemu.
cross_rows() {
    awk -F'\t' '!/^#/ && $4 != "-" { printf "| `%s` | %s | `g++-%s` | `%s` | %s |\n", $3, $7, $3, $4, $9 }' "$table"
}
# RELEASING.md's rows: every released Linux tarball.
release_rows() {
    awk -F'\t' '!/^#/ && $7 == "released" {
        printf "| `tolvane-VERSION-%s-linux.tar.gz` | Linux on %s (Debian'"'"'s %s), a %s program; it needs at least %s |\n",
            $1, $1, $2, $6, $8 }' "$table"
}
if [ "${1:-}" = --tables ]; then
    echo "HACKING.md:"
    cross_rows
    echo "RELEASING.md:"
    release_rows
    exit 0
fi
[ $# -eq 0 ] || { sed -n 's/^# usage: /usage: /p' "$0" >&2; exit 2; }

# The table: nine columns a line, each name once.
bad=$(awk -F'\t' '!/^#/ && NF != 9' "$table")
[ -z "$bad" ] || fail "lines of packaging/targets.tsv without nine columns: $bad"
dups=$(awk -F'\t' '!/^#/ {print $1; print $3}' "$table" | sort | uniq -d)
[ -z "$dups" ] || fail "packaging/targets.tsv names twice: $dups"

# The toolchain files, both ways.
mapfile -t triples < <(awk -F'\t' '!/^#/ && $4 != "-" {print $3}' "$table")
for triple in "${triples[@]}"; do
    file=$src/cmake/$triple.cmake
    [ -f "$file" ] || fail "$triple has no toolchain file cmake/$triple.cmake"
    grep -qx "set(CROSS_TRIPLE $triple)" "$file" || fail "cmake/$triple.cmake does not set CROSS_TRIPLE to $triple"
done
for file in "$src"/cmake/*-linux-*.cmake; do
    name=${file##*/}
    name=${name%.cmake}
    [[ " ${triples[*]} " == *" $name "* ]] || fail "cmake/$name.cmake is no line of packaging/targets.tsv"
done

# The docs' tables: exactly the rows the table makes, one block each.
rows_in() {  # rows_in DOC PATTERN: the doc's table rows that match
    grep -E "$2" "$src/$1" || true
}
tick='`'
cross_pattern="^\\| ${tick}[a-z0-9_]+-linux-[a-z0-9]+${tick} \\|"
release_pattern="^\\| ${tick}tolvane-VERSION-[^${tick}]*-linux\\.tar\\.gz${tick} \\|"
[ "$(rows_in HACKING.md "$cross_pattern")" = "$(cross_rows)" ] ||
    fail "HACKING.md's table of processors is not the one packaging/targets.tsv makes (tests/targets_check.sh --tables):
$(diff <(rows_in HACKING.md "$cross_pattern") <(cross_rows) || true)"
[ "$(rows_in RELEASING.md "$release_pattern")" = "$(release_rows)" ] ||
    fail "RELEASING.md's rows of the Linux tarballs are not the ones packaging/targets.tsv makes (tests/targets_check.sh --tables):
$(diff <(rows_in RELEASING.md "$release_pattern") <(release_rows) || true)"

# No other file names a triple or a qemu program (in a git checkout: an
# unpacked source tarball has no list of the committed files).
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "targets_check: ${#triples[@]} processors under qemu, their toolchain files and the docs' tables agree with packaging/targets.tsv (no git here to list the other files)"
    exit 0
fi
mapfile -t qemus < <(awk -F'\t' '!/^#/ && $4 != "-" {print $4}' "$table" | sort -u)
for word in "${triples[@]}" "${qemus[@]}"; do
    others=$(git -C "$src" grep -l -w -F -e "$word" -- ':!packaging/targets.tsv' ':!cmake/*-linux-*.cmake' \
        ':!HACKING.md' ':!RELEASING.md' ':!fuzz/corpus' || true)
    [ -z "$others" ] || fail "$word is named outside the table, its toolchain file and the checked docs: $others"
done
echo "targets_check: ${#triples[@]} processors under qemu, their toolchain files and the docs' tables agree with packaging/targets.tsv"
