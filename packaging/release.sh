#!/bin/sh
# Makes the release set of the checkout's HEAD in FOLDER (made if missing):
#   tolvane-VERSION.tar.gz                 the source
#   tolvane_VERSION_ARCH.deb               the Debian package
#   tolvane-VERSION-x86_64-linux.tar.gz    a static program, its manual, README,
#   tolvane-VERSION-aarch64-linux.tar.gz     LICENSE and the example
#   tolvane-VERSION-x86_64-windows.zip     tolvane.exe, the same in DOS text
#   SHA256SUMS                             sha256sum -c SHA256SUMS checks them
# Needs no network: cmake, g++, g++-aarch64-linux-gnu, g++-mingw-w64-x86-64,
# dpkg-dev, mandoc, gzip, tar and zip.  The same commit gives the same bytes
# from any folder, at any time, under any umask: every time in the set is
# the commit's, every owner root, every mode 0644 or 0755, every archive in
# name order, and no build path or link time goes into a program.
#
# usage: packaging/release.sh FOLDER
set -eu
if [ $# -ne 1 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
[ "$(uname -m)" = x86_64 ] || { echo "release.sh: builds on x86_64 only" >&2; exit 1; }

version=$(git -C "$src" show HEAD:CMakeLists.txt | sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p')
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct HEAD)
TZ=UTC LC_ALL=C
export SOURCE_DATE_EPOCH TZ LC_ALL
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everything is built from the source tarball, so from what HEAD holds.
"$src/packaging/source-tarball.sh" "$work" >/dev/null
tarball=tolvane-$version.tar.gz
tar xzf "$work/$tarball" -C "$work"
source=$work/tolvane-$version
# No folder of this build is left in a program (nor in its build id).
pathless="-ffile-prefix-map=$work=/release"

build() {  # build FOLDER CMAKE-ARGUMENTS...
    dir=$work/$1
    shift
    cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="$pathless" "$@" >"$dir.log" 2>&1 &&
        cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; exit 1; }
}

# An archive's folder: files 0644 (programs 0755), folders 0755, every time
# the commit's.
settle() {
    chmod -R u=rwX,go=rX "$1"
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The same in DOS text, for Notepad.
dos() { sed 's/$/\r/' "$1" > "$2"; }

build deb
(cd "$work/deb" && umask 022 && cpack -G DEB >cpack.log 2>&1) || { cat "$work/deb/cpack.log" >&2; exit 1; }
manual=$work/deb/tolvane.1

for arch in x86_64 aarch64; do
    if [ "$arch" = x86_64 ]; then
        build "$arch" -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    else
        build "$arch" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/$arch-linux-gnu.cmake" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    fi
    name=tolvane-$version-$arch-linux
    dir=$work/pack/$name
    mkdir -p "$dir"
    cp "$work/$arch/tolvane" "$manual" "$source/LICENSE" \
        "$source/examples/ftplist.txt" "$source/examples/ftplist.expected" "$source/examples/ftplist.stdout" "$dir/"
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" "$source/packaging/README-linux.in" > "$dir/README"
    settle "$dir"
    tar -C "$work/pack" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n > "$work/$name.tar.gz"
done

build windows -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
name=tolvane-$version-x86_64-windows
dir=$work/pack/$name
mkdir -p "$dir"
cp "$work/windows/tolvane.exe" "$source/examples/ftplist.txt" "$source/examples/ftplist.expected" \
    "$source/examples/ftplist.stdout" "$dir/"
sed "s/@VERSION@/$version/" "$source/packaging/README-windows.in" > "$work/README.txt"
dos "$work/README.txt" "$dir/README.txt"
dos "$source/LICENSE" "$dir/LICENSE.txt"
# The manual as plain text: mandoc's overstrikes for bold and underline
# taken out.
mandoc -T ascii "$manual" | sed 's/.\x08//g' > "$work/tolvane.txt"
dos "$work/tolvane.txt" "$dir/tolvane.txt"
settle "$dir"
# -X: no owners or extra times; the names in order; DOS times in UTC.
(cd "$work/pack" && find "$name" | sort | zip -q -X -9 -@ "$work/$name.zip")

deb=$(cd "$work/deb" && ls tolvane_"$version"_*.deb)
cp "$work/deb/$deb" "$work/$tarball" "$work/tolvane-$version-x86_64-linux.tar.gz" \
    "$work/tolvane-$version-aarch64-linux.tar.gz" "$work/$name.zip" "$out/"
(cd "$out" && sha256sum "$tarball" "$deb" "tolvane-$version-x86_64-linux.tar.gz" \
    "tolvane-$version-aarch64-linux.tar.gz" "$name.zip" > SHA256SUMS)
for f in "$tarball" "$deb" "tolvane-$version-x86_64-linux.tar.gz" "tolvane-$version-aarch64-linux.tar.gz" \
    "$name.zip" SHA256SUMS; do
    echo "$out/$f"
done
