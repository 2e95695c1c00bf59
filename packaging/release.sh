#!/usr/bin/env bash
# Makes the release set of the checkout's HEAD in FOLDER (made if missing):
#   tolvane-VERSION.tar.gz               the source
#   tolvane_VERSION_amd64.deb            the Debian package
#   tolvane-VERSION-ARCH-linux.tar.gz    a static program for any Linux on
#                                        ARCH, its manual, README, CHANGELOG,
#                                        LICENSE and the example
#   tolvane-VERSION-x86_64-windows.zip   tolvane.exe, the same in DOS text
#   tolvane-VERSION-web.zip              the web page (WebAssembly), the
#                                        same in DOS text
#   tolvane-VERSION-node.tgz             the npm package for Node.js
#                                        (WebAssembly), its manual,
#                                        README and CHANGELOG
#   SHA256SUMS                           sha256sum -c SHA256SUMS checks them
# The set's files are listed once, in set_files below: the copy, the
# checksums and the list printed at the end are made from it, and
# `release.sh --list` prints it for the checks.
#
# Needs no network; the tools are checked first, and FOLDER is tried for
# writing before anything is built.  The same commit gives the same bytes
# from any folder, at any time, under any umask, time zone or git
# settings: every time in the set is the commit's, every owner root, every
# mode 0644 or 0755, every archive in name order, and no build path or
# link time goes into a program.  Any failing step stops the run with a
# message naming it.  The files are copied into FOLDER under temporary
# names and renamed, SHA256SUMS last, after an old one has been removed
# first: a run cut short never leaves a checksum file that passes for a
# set that is not whole.  JOBS=N limits the build jobs (default: the
# processor count).
#
# usage: packaging/release.sh FOLDER
#        packaging/release.sh --list
set -Eeuo pipefail
fail() { echo "release.sh: $*" >&2; exit 1; }
if [ $# -ne 1 ]; then
    sed -n 's/^#\( *\)usage: /\1usage: /p' "$0" >&2
    exit 2
fi

# The static Linux programs: Debian's name for each processor, its cross
# compiler's triple (native for x86_64), and whether it links as
# static-pie (those whose C library has the start code for it).
arches=(x86_64 aarch64 armhf armel i686 ppc64el s390x riscv64 mips64el)
triple() {
    case $1 in
    x86_64) echo x86_64-linux-gnu ;;
    aarch64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    armel) echo arm-linux-gnueabi ;;
    i686) echo i686-linux-gnu ;;
    ppc64el) echo powerpc64le-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    riscv64) echo riscv64-linux-gnu ;;
    mips64el) echo mips64el-linux-gnuabi64 ;;
    esac
}
static_pie() { case $1 in x86_64 | aarch64 | i686) return 0 ;; *) return 1 ;; esac; }

src=$(cd "$(dirname "$0")/.." && pwd -P)
version=$(git -C "$src" show HEAD:CMakeLists.txt 2>/dev/null |
    sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p') || true
[ -n "$version" ] || fail "$src holds no commit of tolvane's with a version in CMakeLists.txt"

set_files() {
    echo "tolvane-$version.tar.gz"
    echo "tolvane_${version}_amd64.deb"
    for arch in "${arches[@]}"; do echo "tolvane-$version-$arch-linux.tar.gz"; done
    echo "tolvane-$version-x86_64-windows.zip"
    echo "tolvane-$version-web.zip"
    echo "tolvane-$version-node.tgz"
}
if [ "$1" = --list ]; then
    set_files
    echo SHA256SUMS
    exit 0
fi
[ "$(uname -m)" = x86_64 ] || fail "builds on x86_64 only"

# The tools, each with the Debian package that has it.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$2 (for $1)"); }
need git git
need cmake cmake
need make make
need g++ g++
need cpack cmake
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need mandoc mandoc
need gzip gzip
need tar tar
need zip zip
need sha256sum coreutils
need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
need em-config emscripten
need node nodejs
need npm npm
for arch in "${arches[@]}"; do
    [ "$arch" = x86_64 ] || need "$(triple "$arch")-g++" "g++-$(triple "$arch")"
done
if ((${#missing[@]})); then
    printf 'release.sh: missing: %s\n' "${missing[@]}" >&2
    fail "install the packages above (apt-get install -y ...) and run again"
fi

mkdir -p "$1"
out=$(cd "$1" && pwd -P)
probe=$(mktemp "$out/.release.XXXXXX" 2>/dev/null) || fail "cannot write into $out"
rm -f "$probe"
# An old checksum file goes first: until the new one is in place, FOLDER
# holds no SHA256SUMS that could pass for a set.
rm -f "$out/SHA256SUMS"

SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct HEAD)
TZ=UTC LC_ALL=C
export SOURCE_DATE_EPOCH TZ LC_ALL
jobs=${JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "JOBS is '$jobs', not a count of jobs"
work=$(mktemp -d)
partial=
cleanup() {
    rm -rf "$work"
    if [ -n "$partial" ]; then rm -f "$partial"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
step=starting
trap 'echo "release.sh: failed while $step" >&2' ERR

# Everything is built from the source tarball, so from what HEAD holds.
step="making the source tarball"
"$src/packaging/source-tarball.sh" "$work" >/dev/null
tarball=tolvane-$version.tar.gz
tar xzf "$work/$tarball" -C "$work"
source=$work/tolvane-$version
# No folder of this build is left in a program (nor in its build id).  The
# map goes in through a launcher of every compile and link, as one
# argument, so that a folder whose name holds spaces needs no quoting.
pathless=$work/pathless
printf '#!/bin/bash\nexec "$@" %q\n' "-ffile-prefix-map=$work=/release" > "$pathless"
chmod 0755 "$pathless"

build() {  # build FOLDER CMAKE-ARGUMENTS...
    local dir=$work/$1
    shift
    step="building $dir (its log follows)"
    if ! { cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF \
               -DCMAKE_CXX_COMPILER_LAUNCHER="$pathless" -DCMAKE_CXX_LINKER_LAUNCHER="$pathless" "$@" &&
               cmake --build "$dir" -j "$jobs"; } >"$dir.log" 2>&1; then
        cat "$dir.log" >&2
        false
    fi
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
step="making the Debian package"
(cd "$work/deb" && umask 022 && cpack -G DEB >cpack.log 2>&1) || { cat "$work/deb/cpack.log" >&2; false; }
manual=$work/deb/tolvane.1
# cpack counts Installed-Size from the sizes of the staging folder's
# folders, which differ between file systems (tmpfs, ext4): counted again
# as dpkg does (each file's KiB rounded up, 1 for each other member) and
# the package rebuilt from its own tree, its times and modes kept.
step="settling the Debian package's size"
deb=tolvane_${version}_amd64.deb
dpkg-deb -R "$work/deb/$deb" "$work/deb-tree"
size=$(dpkg-deb --fsys-tarfile "$work/deb/$deb" |
    tar tvf - | awk '$1 ~ /^-/ { kib += int(($3 + 1023) / 1024); next } { kib += 1 } END { print kib }')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/deb-tree/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -z9 -b "$work/deb-tree" "$work/$deb" >/dev/null

for arch in "${arches[@]}"; do
    link=-static
    if static_pie "$arch"; then link=-static-pie; fi
    if [ "$arch" = x86_64 ]; then
        toolchain=()
    else
        toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/$(triple "$arch").cmake")
    fi
    build "$arch" "${toolchain[@]}" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    name=tolvane-$version-$arch-linux
    step="packing $name"
    dir=$work/pack/$name
    mkdir -p "$dir"
    cp "$work/$arch/tolvane" "$manual" "$source/LICENSE" \
        "$source/examples/ftplist.txt" "$source/examples/ftplist.expected" "$source/examples/ftplist.stdout" "$dir/"
    cp "$source/packaging/changelog" "$dir/CHANGELOG"
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" "$source/packaging/README-linux.in" > "$dir/README"
    settle "$dir"
    tar -C "$work/pack" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - "$name" | gzip -9n > "$work/$name.tar.gz"
done

build windows -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
name=tolvane-$version-x86_64-windows
step="packing $name"
dir=$work/pack/$name
mkdir -p "$dir"
cp "$work/windows/tolvane.exe" "$source/examples/ftplist.txt" "$source/examples/ftplist.expected" \
    "$source/examples/ftplist.stdout" "$dir/"
sed "s/@VERSION@/$version/" "$source/packaging/README-windows.in" > "$work/README.txt"
dos "$work/README.txt" "$dir/README.txt"
dos "$source/LICENSE" "$dir/LICENSE.txt"
dos "$source/packaging/changelog" "$dir/CHANGELOG.txt"
# The manual as plain text: mandoc's overstrikes for bold and underline
# taken out.
step="formatting the manual as text"
mandoc -T ascii "$manual" | sed 's/.\x08//g' > "$work/tolvane.txt"
[ -s "$work/tolvane.txt" ] || { echo "mandoc gave an empty manual" >&2; false; }
dos "$work/tolvane.txt" "$dir/tolvane.txt"
settle "$dir"
# -X: no owners or extra times; the names in order; DOS times in UTC.
step="packing $name"
(cd "$work/pack" && find "$name" | sort | zip -q -X -9 -@ "$work/$name.zip")

# The WebAssembly build: the page and the program for Node.js.
step="finding emscripten's CMake toolchain"
emscripten=$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake
[ -f "$emscripten" ] || { echo "no $emscripten" >&2; false; }
build wasm -DCMAKE_TOOLCHAIN_FILE="$emscripten"
name=tolvane-$version-web
step="packing $name"
dir=$work/pack/$name
mkdir -p "$dir"
cp "$work/wasm/web/index.html" "$work/wasm/web/tolvane-web.js" "$source/examples/ftplist.txt" \
    "$source/examples/ftplist.expected" "$source/examples/ftplist.stdout" "$dir/"
sed "s/@VERSION@/$version/" "$source/packaging/README-web.in" > "$work/README-web.txt"
dos "$work/README-web.txt" "$dir/README.txt"
dos "$source/LICENSE" "$dir/LICENSE.txt"
dos "$source/packaging/changelog" "$dir/CHANGELOG.txt"
dos "$work/tolvane.txt" "$dir/tolvane.txt"
settle "$dir"
(cd "$work/pack" && find "$name" | sort | zip -q -X -9 -@ "$work/$name.zip")

# npm packs with times and owners of its own, the same every time; its
# cache is kept in the work folder, and nothing is fetched.
name=tolvane-$version-node
step="packing $name"
dir=$work/pack/$name
mkdir -p "$dir"
cp "$work/wasm/tolvane.js" "$manual" "$source/LICENSE" "$dir/"
cp "$source/packaging/changelog" "$dir/CHANGELOG"
sed "s/@VERSION@/$version/" "$source/packaging/README-node.in" > "$dir/README.md"
sed "s/@VERSION@/$version/" "$source/packaging/package.json.in" > "$dir/package.json"
settle "$dir"
chmod 0755 "$dir/tolvane.js"
(cd "$dir" && npm_config_cache="$work/npm-cache" npm pack --offline --ignore-scripts --silent \
    --pack-destination "$work" >/dev/null)
mv "$work/tolvane-$version.tgz" "$work/$name.tgz"

step="copying the set into $out"
mapfile -t files < <(set_files)
for f in "${files[@]}"; do
    partial=$(mktemp "$out/.$f.XXXXXX")
    cp "$work/$f" "$partial"
    chmod 0644 "$partial"
    mv -f "$partial" "$out/$f"
    partial=
done
step="writing $out/SHA256SUMS"
partial=$(mktemp "$out/.SHA256SUMS.XXXXXX")
(cd "$out" && sha256sum "${files[@]}") > "$partial"
chmod 0644 "$partial"
mv -f "$partial" "$out/SHA256SUMS"
partial=
for f in "${files[@]}" SHA256SUMS; do
    echo "$out/$f"
done
