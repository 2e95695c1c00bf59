#!/usr/bin/env bash
# Writes tolvane-VERSION.tar.gz, the committed source (HEAD) in a folder
# tolvane-VERSION with the changelog as CHANGELOG at its top and the
# commit's time in packaging/source-date-epoch (for the times of a package
# built from it, where there is no git to ask), into FOLDER
# (default: the current folder), and prints its path.  VERSION is the one
# HEAD's CMakeLists.txt names, whatever is edited and not committed.
#
# The same commit gives the same bytes whatever git's settings: each file
# is the blob as committed (no line-end conversion, no attribute, no
# tar.umask applies), packed like the binary tarballs: members in name
# order, files 0644 or 0755 (programs), folders 0755, owner root, every
# time the commit's, and gzip keeps no name or time.  The tarball is
# written under a temporary name and renamed when whole, so a failure
# never replaces a good one.
#
# usage: packaging/source-tarball.sh [FOLDER]
set -euo pipefail
fail() { echo "source-tarball.sh: $*" >&2; exit 1; }
if [ $# -gt 1 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd -P)
out=$(cd "${1:-.}" && pwd -P) || fail "no folder ${1:-.}"
top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null) ||
    fail "$src is not a git checkout: the source tarball packs a commit of one"
[ "$(cd "$top" && pwd -P)" = "$src" ] ||
    fail "$src is not the top of its own git checkout (that is $top): the source tarball packs a commit of tolvane's"
version=$(git -C "$src" show HEAD:CMakeLists.txt | sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "HEAD's CMakeLists.txt names no version in project()"
epoch=$(git -C "$src" log -1 --format=%ct HEAD)
name=tolvane-$version

tmp=$(mktemp -d)
partial=
trap 'rm -rf "$tmp"; if [ -n "$partial" ]; then rm -f "$partial"; fi' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
tree=$tmp/$name
mkdir "$tree"
git -C "$src" ls-tree -r -z --full-tree HEAD > "$tmp/tree"
while IFS= read -r -d '' entry; do
    read -r mode type object <<< "${entry%%$'\t'*}"
    path=${entry#*$'\t'}
    [ "$type" = blob ] || fail "HEAD holds a $type at $path, which a tarball cannot hold"
    case $path in */*) mkdir -p "$tree/${path%/*}" ;; esac
    case $mode in
    100644 | 100755)
        git -C "$src" cat-file blob "$object" > "$tree/$path"
        if [ "$mode" = 100755 ]; then chmod 0755 "$tree/$path"; else chmod 0644 "$tree/$path"; fi ;;
    120000) ln -s "$(git -C "$src" cat-file blob "$object")" "$tree/$path" ;;
    *) fail "HEAD holds $path with mode $mode" ;;
    esac
done < "$tmp/tree"
cp "$tree/packaging/changelog" "$tree/CHANGELOG"
echo "$epoch" > "$tree/packaging/source-date-epoch"
chmod 0644 "$tree/CHANGELOG" "$tree/packaging/source-date-epoch"
find "$tree" -type d -exec chmod 0755 {} +

partial=$(mktemp "$out/.$name.tar.gz.XXXXXX")
tar -C "$tmp" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    -cf - "$name" | gzip -9n > "$partial"
chmod 0644 "$partial"
mv -f "$partial" "$out/$name.tar.gz"
partial=
echo "$out/$name.tar.gz"
