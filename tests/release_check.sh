#!/usr/bin/env bash
# Tries each file of a release set (packaging/release.sh) as its user
# would, and holds every archive to the set's rules:
# - the set is the list release.sh --list prints, RELEASING.md's table
#   names the same files, and the checksums hold;
# - every archive (the source tarball's included): members in name order,
#   each 0644 or 0755, none empty; its texts without a line ending in
#   CR CR LF, a control character other than CR, LF and tab, or an
#   @...@ placeholder left unfilled;
# - each Linux tarball unpacked into a folder whose name holds a space, its
#   program static and its README's example run as printed (other
#   processors under qemu);
# - the Windows zip unpacked into a folder named outside any ANSI code
#   page, its times the tarballs' (not the builder's time zone), its
#   program needing only Windows' own DLLs, carrying its version and a
#   long-path manifest, and its README.txt's example run under Wine;
# - the web page's zip the same way, its page converting the example
#   under headless Chromium; the npm package installed with npm into a
#   temporary prefix, its tolvane command converting the example;
# - the zips mark no member as text (unzip -a changes nothing);
# - the package's modes and lintian; the source tarball built, its plain
#   test run, and a plain cpack of it giving the released package's
#   control fields and members.
# JOBS=N limits the build jobs (default: the processor count).
# usage: tests/release_check.sh FOLDER
set -euo pipefail
if [ $# -ne 1 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
set_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
jobs=${JOBS:-$(nproc)}
tmp=$(mktemp -d)
export WINEPREFIX=$tmp/wine WINEDEBUG=-all LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$tmp"' EXIT
fail() { echo "release_check: $*" >&2; exit 1; }

# The set: what release.sh lists, checksummed in that order, and named in
# RELEASING.md's table with VERSION for the version.
mapfile -t listed < <("$src/packaging/release.sh" --list)
version=$(sed -n 's/^tolvane-\([0-9.]*\)\.tar\.gz$/\1/p' <<< "${listed[0]}")
[ -n "$version" ] || fail "release.sh --list begins with ${listed[0]}, not the source tarball"
(cd "$set_dir" && sha256sum --quiet -c SHA256SUMS) || fail "the checksums do not hold"
summed=$(sed 's/^[0-9a-f]*  //' "$set_dir/SHA256SUMS")
[ "$summed" = "$(printf '%s\n' "${listed[@]}" | grep -vx SHA256SUMS)" ] ||
    fail "SHA256SUMS names $(echo "$summed" | tr '\n' ' '), not the set release.sh lists"
for f in "${listed[@]}"; do
    [ -f "$set_dir/$f" ] || fail "the set has no $f"
    grep -Fq "| \`${f//$version/VERSION}\` |" "$src/RELEASING.md" ||
        fail "RELEASING.md's table does not name ${f//$version/VERSION}"
done
rows=$(grep -cE "^\\| \`(tolvane[-_]VERSION[^\`]*|SHA256SUMS)\` \\|" "$src/RELEASING.md")
[ "$rows" -eq "${#listed[@]}" ] || fail "RELEASING.md's table has $rows files, the set ${#listed[@]}"
echo "release_check: the set is the ${#listed[@]} files release.sh lists, checksums holding"

# MEMBERS (one a line, in archive order) must be in name order; each mode
# given in MODES (a column beside) 0644 or 0755.
check_members() {  # check_members ARCHIVE MEMBERS-FILE MODES-FILE
    LC_ALL=C sort -c "$2" 2>/dev/null || fail "$1: members out of name order: $(LC_ALL=C sort -c "$2" 2>&1 || true)"
    local bad
    bad=$(grep -Evx -- '-rw-r--r--|-rwxr-xr-x|drwxr-xr-x' "$3" || true)
    [ -z "$bad" ] || fail "$1: members with modes other than 0644 and 0755: $(echo "$bad" | sort -u | tr '\n' ' ')"
}
# Every file under FOLDER: not empty; each text among them (TEXTS, names
# relative to FOLDER) clean.
check_texts() {  # check_texts ARCHIVE FOLDER TEXT...
    local archive=$1 dir=$2 f
    shift 2
    while IFS= read -r -d '' f; do
        [ -s "$f" ] || fail "$archive: ${f#"$dir"/} is empty"
    done < <(find "$dir" -type f -print0)
    for f in "$@"; do
        [ -s "$dir/$f" ] || fail "$archive has no text $f"
        if grep -q $'\r\r$' "$dir/$f"; then fail "$archive: $f has a line ending in CR CR LF"; fi
        if LC_ALL=C grep -q $'[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]' "$dir/$f"; then
            fail "$archive: $f holds a control character: $(LC_ALL=C grep -n -m1 $'[\x01-\x08\x0b\x0c\x0e-\x1f\x7f]' "$dir/$f" | cat -v)"
        fi
        if grep -Eq '@[A-Z_]+@' "$dir/$f"; then fail "$archive: $f still holds $(grep -Eo -m1 '@[A-Z_]+@' "$dir/$f")"; fi
    done
}
tar_members() {  # tar_members TARBALL: its names and modes into $tmp/names and $tmp/modes
    tar tzf "$1" > "$tmp/names"
    tar tvzf "$1" | awk '{print $1}' > "$tmp/modes"
}

# The emulator of each processor but this one's, from the table of
# targets.
qemu_for() {
    local qemu
    qemu=$(awk -F'\t' -v n="$1" '!/^#/ && $1 == n {print $4}' "$src/packaging/targets.tsv")
    [ -n "$qemu" ] || fail "packaging/targets.tsv has no line for $1"
    [ "$qemu" = - ] || echo "$qemu"
}
for f in "${listed[@]}"; do
    [[ $f =~ ^tolvane-$version-(.+)-linux\.tar\.gz$ ]] || continue
    arch=${BASH_REMATCH[1]}
    name=${f%.tar.gz}
    dir="$tmp/unpacked $arch"
    mkdir "$dir"
    tar_members "$set_dir/$f"
    check_members "$f" "$tmp/names" "$tmp/modes"
    tar xzf "$set_dir/$f" -C "$dir"
    check_texts "$f" "$dir/$name" README LICENSE CHANGELOG tolvane.1
    cd "$dir/$name"
    for g in tolvane tolvane.1 README CHANGELOG LICENSE ftplist.txt ftplist.expected ftplist.stdout; do
        [ -f "$g" ] || fail "$name has no $g"
    done
    # The processor it needs at least, in the README's first line.
    needs=$(awk -F'\t' -v n="$arch" '!/^#/ && $1 == n {print $8}' "$src/packaging/targets.tsv")
    [[ $(head -1 README) == *"at least $needs"* ]] || fail "$name: README's first line does not say it needs $needs"
    [[ $(file -b tolvane) =~ statically\ linked|static-pie\ linked ]] || fail "$name: $(file -b tolvane)"
    # Under qemu on another processor: the same line behind qemu's name.
    run=$(qemu_for "$arch")
    mapfile -t lines < <("$here/readme_commands.sh" README "To convert the bundled example")
    [ "${#lines[@]}" -eq 2 ] || fail "$name: README's example is ${#lines[@]} lines, not 2"
    [[ ${lines[0]} == "./tolvane ftplist.txt ftplist.csv" ]] || fail "$name: README says '${lines[0]}'"
    sh -c "${run:+$run }${lines[0]}" > printed.txt
    cmp printed.txt ftplist.stdout || fail "$name: the example prints other messages"
    [ "$(sh -c "${lines[1]}")" = "same rows" ] || fail "$name: '${lines[1]}' does not say same rows"
    [ "$(mandoc -T ascii tolvane.1 | sed "s/.\x08//g" | sed -n 3p)" = NAME ] ||
        fail "$name: the manual does not format"
    echo "release_check: $name ($(file -b tolvane | grep -Eo 'statically linked|static-pie linked')) converts its example in '$dir'${run:+ under $run}"
    cd "$tmp"
done

# A zip's members in order and modes, its times the tarballs' (not the
# builder's time zone), unpacked into FOLDER; its texts clean and in DOS
# text.  DOS times hold no zone: each must read as the commit's time in
# UTC (to the 2 seconds DOS times count in), which the tarballs carry as
# a count of seconds.
committed=$(date -u -d "$(TZ=UTC tar tvzf "$set_dir/${listed[0]}" --full-time | head -1 | awk '{print $4 " " $5}')" +%s)
check_zip() {  # check_zip NAME FOLDER MEMBER...: NAME.zip
    local name=$1 dir=$2 stamp at f
    shift 2
    zipinfo -1 "$set_dir/$name.zip" > "$tmp/names"
    zipinfo "$set_dir/$name.zip" | awk '$1 ~ /^[-dl]([-r][-w][-xsS]){3}$/ {print $1}' > "$tmp/modes"
    check_members "$name.zip" "$tmp/names" "$tmp/modes"
    while read -r stamp; do
        at=$(date -u -d "${stamp:0:8} ${stamp:9:2}:${stamp:11:2}:${stamp:13:2}" +%s)
        ((committed - at >= 0 && committed - at <= 1)) ||
            fail "$name.zip: a member's time, $stamp, is not the commit's in UTC ($(date -u -d "@$committed" +%Y%m%d.%H%M%S))"
    done < <(zipinfo -T "$set_dir/$name.zip" | awk '$1 ~ /^[-dl]([-r][-w][-xsS]){3}$/ {print $7}' | sort -u)
    # No member marked as text: unzip -a would convert it (and the
    # README's byte comparison of the rows would fail).
    if [ "$(zipinfo "$set_dir/$name.zip" | awk '$1 ~ /^[-dl]([-r][-w][-xsS]){3}$/ && $5 ~ /^t/' | wc -l)" != 0 ]; then
        fail "$name.zip marks members as text: $(zipinfo "$set_dir/$name.zip" | awk '$5 ~ /^t/ {print $NF}' | tr '\n' ' ')"
    fi
    (cd "$dir" && unzip -q "$set_dir/$name.zip")
    mkdir "$tmp/converted"
    (cd "$tmp/converted" && unzip -q -a "$set_dir/$name.zip")
    diff -r "$dir/$name" "$tmp/converted/$name" >/dev/null || fail "$name.zip: unzip -a changes its members"
    rm -r "$tmp/converted"
    check_texts "$name.zip" "$dir/$name" README.txt tolvane.txt LICENSE.txt CHANGELOG.txt
    for f in README.txt tolvane.txt LICENSE.txt CHANGELOG.txt ftplist.txt ftplist.expected ftplist.stdout "$@"; do
        [ -f "$dir/$name/$f" ] || fail "$name has no $f"
    done
    for f in README.txt tolvane.txt LICENSE.txt CHANGELOG.txt; do
        if grep -q $'[^\r]$' "$dir/$name/$f" || grep -q '^$' "$dir/$name/$f"; then
            fail "$name: $f has a line without CR LF"
        fi
    done
}

name=tolvane-$version-x86_64-windows
dir="$tmp/Ωμέγα 試験 Папка"
mkdir "$dir"
check_zip "$name" "$dir" tolvane.exe
cd "$dir/$name"
dlls=$(x86_64-w64-mingw32-objdump -p tolvane.exe | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
for dll in $dlls; do
    case $dll in
    kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ucrtbase.dll | api-ms-win-*) ;;
    *) fail "$name: tolvane.exe needs $dll, which Windows does not have" ;;
    esac
done
[ "$(strings -el tolvane.exe | { grep -cx "$version" || true; })" != 0 ] || fail "$name: tolvane.exe carries no version resource for $version"
grep -q '<longPathAware[^>]*>true</longPathAware>' tolvane.exe || fail "$name: tolvane.exe has no long-path manifest"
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
echo "release_check: $name converts its example under Wine in '$dir' (DLLs: ${dlls//$'\n'/ })"
cd "$tmp"

# The page, from the unzipped folder under headless Chromium: its example
# converted as the program does, opened from the folder and from a web
# server.
name=tolvane-$version-web
dir="$tmp/web page"
mkdir "$dir"
check_zip "$name" "$dir" index.html tolvane-web.js
"$here/web_check.py" "$dir/$name" --example || fail "$name: the page does not convert its example"
echo "release_check: $name's page converts its example under headless Chromium"

# The npm package, installed as its README says into a prefix of its own,
# nothing fetched, and its command run on the example.  npm orders the
# members and sets their times itself (the same for every pack), so only
# their modes are held to the rules.
name=tolvane-$version-node
dir="$tmp/node package"
mkdir "$dir"
tar_members "$set_dir/$name.tgz"
bad=$(grep -Evx -- '-rw-r--r--|-rwxr-xr-x|drwxr-xr-x' "$tmp/modes" || true)
[ -z "$bad" ] || fail "$name.tgz: members with modes other than 0644 and 0755: $bad"
tar xzf "$set_dir/$name.tgz" -C "$dir"
check_texts "$name.tgz" "$dir/package" README.md LICENSE CHANGELOG tolvane.1 package.json
prefix="$tmp/npm prefix"
# The README's lines as printed, the install's prefix (a global one here)
# given to npm as a user's setting.
mapfile -t lines < <("$here/readme_commands.sh" "$dir/package/README.md" "convert the example it holds")
[ "${#lines[@]}" -eq 3 ] || fail "$name: README.md's example is ${#lines[@]} lines, not 3"
[ "${lines[0]}" = "npm install -g ./$name.tgz" ] || fail "$name: README.md installs with '${lines[0]}'"
mkdir "$dir/example"
cp "$set_dir/$name.tgz" "$dir/example/"
(cd "$dir/example" && export npm_config_prefix="$prefix" npm_config_cache="$tmp/npm-cache" \
    npm_config_offline=true npm_config_audit=false npm_config_fund=false PATH="$prefix/bin:$PATH" &&
    bash -e -c "${lines[0]} --silent" && bash -e -c "${lines[1]}" > printed.txt &&
    bash -e -c "${lines[2]}" > said.txt) || fail "$name: the README's example fails"
[ -f "$prefix/share/man/man1/tolvane.1" ] || fail "$name: the install has no manual"
cmp "$dir/example/printed.txt" "$src/examples/ftplist.stdout" || fail "$name: the example prints other messages"
[ "$(cat "$dir/example/said.txt")" = "same rows" ] || fail "$name: the README's comparison does not say same rows"
cmp "$dir/example/ftplist.csv" "$src/examples/ftplist.expected" || fail "$name: the example's rows differ"
for field in homepage repository bugs keywords engines; do
    grep -q "\"$field\":" "$dir/package/package.json" || fail "$name: package.json has no $field"
done
echo "release_check: $name installs with npm into '$prefix', and its tolvane converts the example"

deb=$(printf '%s\n' "${listed[@]}" | grep '\.deb$')
bad=$(dpkg-deb -c "$set_dir/$deb" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/ || $2 != "root/root"')
[ -z "$bad" ] || fail "$deb: modes or owners other than 0755, 0644 and root: $bad"
lintian --fail-on error,warning "$set_dir/$deb" || fail "$deb: lintian"
echo "release_check: $deb passes lintian, every folder 0755"

tar_members "$set_dir/${listed[0]}"
check_members "${listed[0]}" "$tmp/names" "$tmp/modes"
tar xzf "$set_dir/${listed[0]}"
check_texts "${listed[0]}" "tolvane-$version" README.md LICENSE CHANGELOG
cd "tolvane-$version"
cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build build -j "$jobs" >/dev/null
ctest --test-dir build -R '^example$' --output-on-failure --no-tests=error
echo "release_check: the source tarball builds and converts its example"
# A package made from it by a plain cpack, as a distribution would: the
# released one's control fields, members, sizes and times.
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log >&2; fail "cpack fails in the source tarball"; }
plain=build/$deb
for field in Package Version Architecture Maintainer Installed-Size Depends Section Priority Description; do
    [ "$(dpkg-deb -f "$plain" "$field")" = "$(dpkg-deb -f "$set_dir/$deb" "$field")" ] ||
        fail "a plain cpack's $field is '$(dpkg-deb -f "$plain" "$field")', the released '$(dpkg-deb -f "$set_dir/$deb" "$field")'"
done
cmp -s <(dpkg-deb -c "$plain") <(dpkg-deb -c "$set_dir/$deb") ||
    fail "a plain cpack's members differ from the released package's: $(diff <(dpkg-deb -c "$plain") <(dpkg-deb -c "$set_dir/$deb") | head -5)"
echo "release_check: a plain cpack of the source tarball gives the released package's control fields and members"
