#!/usr/bin/env bash
# Tries each file of a release set (packaging/release.sh) as its user
# would: the checksums; each Linux tarball unpacked into a folder whose
# name holds a space, its program static and its README's example run as
# printed (aarch64 under qemu); the Windows zip unpacked into a folder
# named outside any ANSI code page, its program needing only Windows' own
# DLLs and its README.txt's example run under Wine; the package's modes
# and lintian; the source tarball built and its plain test run.
# usage: tests/release_check.sh FOLDER
set -euo pipefail
if [ $# -ne 1 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
set_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
export WINEPREFIX=$tmp/wine WINEDEBUG=-all LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail() { echo "release_check: $*" >&2; exit 1; }

(cd "$set_dir" && sha256sum --quiet -c SHA256SUMS) || fail "the checksums do not hold"
[ "$(wc -l < "$set_dir/SHA256SUMS")" -eq 5 ] || fail "SHA256SUMS names $(wc -l < "$set_dir/SHA256SUMS") files, not 5"
version=$(sed -n 's/.*  tolvane-\([0-9.]*\)\.tar\.gz$/\1/p' "$set_dir/SHA256SUMS")
[ -n "$version" ] || fail "no source tarball in SHA256SUMS"

for arch in x86_64 aarch64; do
    name=tolvane-$version-$arch-linux
    dir="$tmp/unpacked $arch"
    mkdir "$dir"
    tar xzf "$set_dir/$name.tar.gz" -C "$dir"
    cd "$dir/$name"
    for f in tolvane tolvane.1 README LICENSE ftplist.txt ftplist.expected ftplist.stdout; do
        [ -f "$f" ] || fail "$name has no $f"
    done
    file -b tolvane | grep -Eq 'statically linked|static-pie linked' || fail "$name: $(file -b tolvane)"
    # Under qemu on another processor: the same line behind qemu's name.
    run=
    [ "$arch" = x86_64 ] || run="qemu-$arch "
    mapfile -t lines < <("$here/readme_commands.sh" README "To convert the bundled example")
    [ "${#lines[@]}" -eq 2 ] || fail "$name: README's example is ${#lines[@]} lines, not 2"
    [[ ${lines[0]} == "./tolvane ftplist.txt ftplist.csv" ]] || fail "$name: README says '${lines[0]}'"
    sh -c "$run${lines[0]}" > printed.txt
    cmp printed.txt ftplist.stdout || fail "$name: the example prints other messages"
    [ "$(sh -c "${lines[1]}")" = "same rows" ] || fail "$name: '${lines[1]}' does not say same rows"
    [ "$(mandoc -T ascii tolvane.1 | sed "s/.\x08//g" | sed -n 3p)" = NAME ] ||
        fail "$name: the manual does not format"
    echo "release_check: $name converts its example in '$dir'"
done

name=tolvane-$version-x86_64-windows
dir="$tmp/Ωμέγα 試験 Папка"
mkdir "$dir"
(cd "$dir" && unzip -q "$set_dir/$name.zip")
cd "$dir/$name"
for f in tolvane.exe README.txt tolvane.txt LICENSE.txt ftplist.txt ftplist.expected ftplist.stdout; do
    [ -f "$f" ] || fail "$name has no $f"
done
for f in README.txt tolvane.txt LICENSE.txt; do
    if grep -q $'[^\r]$' "$f" || grep -q '^$' "$f"; then fail "$name: $f has a line without CR LF"; fi
done
dlls=$(x86_64-w64-mingw32-objdump -p tolvane.exe | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort)
for dll in $dlls; do
    case $dll in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ucrtbase.dll | api-ms-win-*) ;;
    *) fail "$name: tolvane.exe needs $dll, which Windows does not have" ;;
    esac
done
mapfile -t lines < <("$here/readme_commands.sh" README.txt "open a Command Prompt in this folder")
[ "${#lines[@]}" -eq 2 ] || fail "$name: README.txt's example is ${#lines[@]} lines, not 2"
[[ ${lines[0]} == "tolvane ftplist.txt ftplist.csv" ]] || fail "$name: README.txt says '${lines[0]}'"
wineboot -i >/dev/null 2>&1
wine cmd /c "${lines[0]}" > printed.txt
cmp printed.txt ftplist.stdout || fail "$name: the example prints other messages under Wine"
# Wine's fc finds no difference between any two files, so the comparison
# the README asks for is made by cmp.
read -r fc flag a b <<< "${lines[1]}"
[ "$fc $flag" = "fc /b" ] || fail "$name: README.txt compares with '${lines[1]}'"
cmp "$a" "$b" || fail "$name: the example's rows differ under Wine"
echo "release_check: $name converts its example under Wine in '$dir' (DLLs: $(echo $dlls))"

deb=$(cd "$set_dir" && ls tolvane_"$version"_*.deb)
bad=$(dpkg-deb -c "$set_dir/$deb" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/ || $2 != "root/root"')
[ -z "$bad" ] || fail "$deb: modes or owners other than 0755, 0644 and root: $bad"
lintian --fail-on error,warning "$set_dir/$deb" || fail "$deb: lintian"
echo "release_check: $deb passes lintian, every folder 0755"

cd "$tmp"
tar xzf "$set_dir/tolvane-$version.tar.gz"
cd "tolvane-$version"
cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
ctest --test-dir build -R '^example$' --output-on-failure
echo "release_check: the source tarball builds and converts its example"
