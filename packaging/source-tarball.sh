#!/bin/sh
# Writes tolvane-VERSION.tar.gz, the committed source (HEAD) in a folder
# tolvane-VERSION, into FOLDER (default: the current folder).  The same
# commit gives the same bytes every time: the members carry the commit's
# time, and gzip keeps no name or time.
#
# usage: packaging/source-tarball.sh [FOLDER]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "${1:-.}" && pwd)
version=$(sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
name=tolvane-$version
git -C "$src" archive --format=tar --prefix="$name/" HEAD | gzip -9n > "$out/$name.tar.gz"
echo "$out/$name.tar.gz"
