#!/usr/bin/env bash
# Makes the release set of the checkout's HEAD in FOLDER, without network;
# RELEASING.md says what the set holds, what it needs and what it
# promises.  JOBS=N limits the build jobs (default: the processor count).
#
# usage: packaging/release.sh FOLDER
#        packaging/release.sh --list
set -Eeuo pipefail
fail() { echo "release.sh: $*" >&2; exit 1; }
if [ $# -ne 1 ]; then
    sed -n 's/^#\( *\)usage: /\1usage: /p' "$0" >&2
    exit 2
fi

src=$(cd "$(dirname "$0")/.." && pwd -P)
version=$(git -C "$src" show HEAD:CMakeLists.txt 2>/dev/null |
    sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p') || true
[ -n "$version" ] || fail "$src holds no commit of tolvane's with a version in CMakeLists.txt"

# The static Linux programs: the released lines of the table of targets,
# each its name, its compiler's triple, how it links and the processor it
# needs at least.
mapfile -t linux < <(awk -F'\t' '!/^#/ && $7 == "released" {print $1 "\t" $3 "\t" $6 "\t" $8}' \
    "$src/packaging/targets.tsv")
((${#linux[@]})) || fail "packaging/targets.tsv names no released processor"

# The set's files, listed once: the copy, the checksums and the list
# printed at the end are made from it, and `release.sh --list` prints it
# for the checks.
set_files() {
    local target
    echo "tolvane-$version.tar.gz"
    echo "tolvane_${version}_amd64.deb"
    for target in "${linux[@]}"; do echo "tolvane-$version-${target%%$'\t'*}-linux.tar.gz"; done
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

# The tools, each with the Debian package that has it, all checked before
# anything is built.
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
need python3 python3
need sha256sum coreutils
need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64
need em-config emscripten
need node nodejs
need npm npm
for target in "${linux[@]}"; do
    IFS=$'\t' read -r arch triple _ <<<"$target"
    [ "$arch" = x86_64 ] || need "$triple-g++" "g++-$triple"
done
if ((${#missing[@]})); then
    printf 'release.sh: missing: %s\n' "${missing[@]}" >&2
    fail "install the packages above (apt-get install -y ...) and run again"
fi

# FOLDER is tried for writing before anything is built, and an old
# checksum file goes first: until the new one is in place, FOLDER holds no
# SHA256SUMS that could pass for a set.
mkdir -p "$1"
out=$(cd "$1" && pwd -P)
probe=$(mktemp "$out/.release.XXXXXX" 2>/dev/null) || fail "cannot write into $out"
rm -f "$probe"
rm -f "$out/SHA256SUMS"

# Every time in the set is the commit's.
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
tar xzf "$work/tolvane-$version.tar.gz" -C "$work"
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

# An archive's folder, $work/pack/NAME, made empty.
folder() {  # folder NAME: its path in $dir
    step="packing $1"
    dir=$work/pack/$1
    mkdir -p "$dir"
}

# A README from its template, the version (and more, as sed expressions)
# filled in.
readme() {  # readme TEMPLATE OUT [SED-EXPRESSION...]
    local template=$1 to=$2 expressions=(-e "s/@VERSION@/$version/")
    shift 2
    for e in "$@"; do expressions+=(-e "$e"); done
    sed "${expressions[@]}" "$source/packaging/$template" > "$to"
}

# The same in DOS text, for Notepad.
dos() { sed 's/$/\r/' "$1" > "$2"; }

# The texts of a Windows user's folder, in DOS text: README.txt from its
# template, the licence, the changelog and the manual as plain text.
dos_texts() {  # dos_texts TEMPLATE FOLDER
    readme "$1" "$work/$1.txt"
    dos "$work/$1.txt" "$2/README.txt"
    dos "$source/LICENSE" "$2/LICENSE.txt"
    dos "$source/packaging/changelog" "$2/CHANGELOG.txt"
    dos "$work/tolvane.txt" "$2/tolvane.txt"
}

# The example, its rows and its messages, into FOLDER.
example() { cp "$source/examples/ftplist.txt" "$source/examples/ftplist.expected" "$source/examples/ftplist.stdout" "$1/"; }

# An archive's folder: files 0644 (programs 0755), folders 0755, every time
# the commit's.
settle() {
    chmod -R u=rwX,go=rX "$1"
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# A settled folder of $work/pack as a tarball or a zip in $work: members in
# name order, owned by root; the zip with no owners or extra times, its
# DOS times in UTC, no member marked as text.
tarball() {  # tarball NAME
    tar -C "$work/pack" --sort=name --format=ustar --owner=0 --group=0 --numeric-owner \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - "$1" | gzip -9n > "$work/$1.tar.gz"
}
zipped() {  # zipped NAME
    "$source/packaging/zip-folder.py" "$work/pack/$1" "$work/$1.zip"
}

# cpack counts the package's size as dpkg does (packaging/cpack-size.cmake).
pack_deb() {
    build deb
    step="making the Debian package"
    (cd "$work/deb" && umask 022 && cpack -G DEB >cpack.log 2>&1) || { cat "$work/deb/cpack.log" >&2; false; }
    cp "$work/deb/tolvane_${version}_amd64.deb" "$work/"
}

# The manual, and the same as plain text (mandoc's overstrikes for bold
# and underline taken out) for the Windows folders.
manual() {
    manual=$work/deb/tolvane.1
    step="formatting the manual as text"
    mandoc -T ascii "$manual" | sed 's/.\x08//g' > "$work/tolvane.txt"
    [ -s "$work/tolvane.txt" ] || { echo "mandoc gave an empty manual" >&2; false; }
}

pack_linux() {  # pack_linux NAME TRIPLE LINK NEEDS
    local arch=$1 triple=$2 link=-$3 needs=$4 toolchain=() name=tolvane-$version-$1-linux
    [ "$arch" = x86_64 ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$source/cmake/$triple.cmake")
    build "$arch" "${toolchain[@]}" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
        -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    folder "$name"
    cp "$work/$arch/tolvane" "$manual" "$source/LICENSE" "$dir/"
    example "$dir"
    cp "$source/packaging/changelog" "$dir/CHANGELOG"
    readme README-linux.in "$dir/README" "s/@ARCH@/$arch/" "s|@NEEDS@|$needs|"
    settle "$dir"
    tarball "$name"
}

pack_windows() {
    local name=tolvane-$version-x86_64-windows
    build windows -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
    folder "$name"
    cp "$work/windows/tolvane.exe" "$dir/"
    example "$dir"
    dos_texts README-windows.in "$dir"
    settle "$dir"
    step="packing $name"
    zipped "$name"
}

# The WebAssembly build: the page, and the program for Node.js.
pack_web() {
    local name=tolvane-$version-web emscripten
    step="finding emscripten's CMake toolchain"
    emscripten=$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake
    [ -f "$emscripten" ] || { echo "no $emscripten" >&2; false; }
    build wasm -DCMAKE_TOOLCHAIN_FILE="$emscripten"
    folder "$name"
    cp "$work/wasm/web/index.html" "$work/wasm/web/tolvane-web.js" "$dir/"
    example "$dir"
    dos_texts README-web.in "$dir"
    settle "$dir"
    zipped "$name"
}

# npm packs with times and owners of its own, the same every time; its
# cache is kept in the work folder, and nothing is fetched.
pack_node() {
    local name=tolvane-$version-node
    folder "$name"
    cp "$work/wasm/tolvane.js" "$manual" "$source/LICENSE" "$dir/"
    example "$dir"
    cp "$source/packaging/changelog" "$dir/CHANGELOG"
    readme README-node.in "$dir/README.md"
    readme package.json.in "$dir/package.json"
    settle "$dir"
    chmod 0755 "$dir/tolvane.js"
    (cd "$dir" && npm_config_cache="$work/npm-cache" npm pack --offline --ignore-scripts --silent \
        --pack-destination "$work" >/dev/null)
    mv "$work/tolvane-$version.tgz" "$work/$name.tgz"
}

pack_deb
manual
for target in "${linux[@]}"; do
    IFS=$'\t' read -r arch triple link needs <<<"$target"
    pack_linux "$arch" "$triple" "$link" "$needs"
done
pack_windows
pack_web
pack_node

# Into FOLDER under temporary names, each renamed when whole, SHA256SUMS
# last: a run cut short never leaves a checksum file that passes for a set
# that is not whole.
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
for f in "${files[@]}"; do
    echo "$out/$f"
done
echo "$out/SHA256SUMS"
