#!/usr/bin/env bash
# What the scripts around the program must never do, tried on this
# checkout's HEAD:
# - source-tarball.sh outside its git checkout, or unpacked inside another
#   one, stops with status 1 and its own message and leaves an existing
#   tarball as it was; after an uncommitted version
#   change it still names and packs HEAD's version;
# - release.sh with a tool missing names its package and builds nothing;
#   with a FOLDER it cannot write (a read-only mount, as root) it stops
#   before building; with a failing mandoc it stops naming the step and
#   leaves no SHA256SUMS; killed by TERM while it copies into a folder
#   holding an older set, it leaves no SHA256SUMS and no temporary file;
#   killed by HUP while it builds, it leaves no work folder;
# - memcheck.sh fails on a program that cannot be run.
# JOBS=N limits the build jobs (default: the processor count).
# usage: tests/script_check.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "script_check: $*" >&2; exit 1; }
export JOBS=${JOBS:-$(nproc)}
version=$(git -C "$src" show HEAD:CMakeLists.txt | sed -n 's/^project(tolvane VERSION \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "HEAD names no version"

# source-tarball.sh in an unpacked tarball, which is no git checkout, and
# a good tarball already in the folder.
mkdir "$tmp/out"
"$src/packaging/source-tarball.sh" "$tmp/out" >/dev/null
cp "$tmp/out/tolvane-$version.tar.gz" "$tmp/good.tar.gz"
tar xzf "$tmp/good.tar.gz" -C "$tmp"
status=0
"$tmp/tolvane-$version/packaging/source-tarball.sh" "$tmp/out" >"$tmp/log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "source-tarball.sh outside git exited $status"
grep -q "is not a git checkout" "$tmp/log" || fail "source-tarball.sh outside git said: $(cat "$tmp/log")"
cmp -s "$tmp/out/tolvane-$version.tar.gz" "$tmp/good.tar.gz" || fail "source-tarball.sh outside git changed the tarball"
[ "$(find "$tmp/out" -type f | wc -l)" = 1 ] || fail "source-tarball.sh outside git left $(ls -A "$tmp/out")"
echo "script_check: source-tarball.sh outside git stops, the good tarball kept"

# The same unpacked inside another git checkout: git answers there, for
# the other checkout, and the script must still say it is not its own.
git init -q "$tmp/other"
tar xzf "$tmp/good.tar.gz" -C "$tmp/other"
status=0
"$tmp/other/tolvane-$version/packaging/source-tarball.sh" "$tmp/out" >"$tmp/log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "source-tarball.sh inside another checkout exited $status"
grep -q "is not the top of its own git checkout" "$tmp/log" ||
    fail "source-tarball.sh inside another checkout said: $(cat "$tmp/log")"
cmp -s "$tmp/out/tolvane-$version.tar.gz" "$tmp/good.tar.gz" || fail "source-tarball.sh inside another checkout changed the tarball"
echo "script_check: source-tarball.sh inside another checkout stops with its own message"

# An uncommitted version change in a clone.
git clone -q "$src" "$tmp/clone"
sed -i 's/^project(tolvane VERSION [0-9.]*/project(tolvane VERSION 9.9.9/' "$tmp/clone/CMakeLists.txt"
mkdir "$tmp/edited"
"$tmp/clone/packaging/source-tarball.sh" "$tmp/edited" >/dev/null
[ -f "$tmp/edited/tolvane-$version.tar.gz" ] || fail "after an uncommitted version change the tarball is $(ls "$tmp/edited")"
[[ $(tar xzOf "$tmp/edited/tolvane-$version.tar.gz" "tolvane-$version/CMakeLists.txt") == *"VERSION $version "* ]] ||
    fail "after an uncommitted version change the tarball packs another CMakeLists.txt"
echo "script_check: source-tarball.sh names and packs HEAD's version, whatever is edited"

# release.sh with mandoc missing: a PATH of every program but mandoc.
mkdir "$tmp/path"
for d in /usr/local/bin /usr/bin /bin; do
    for f in "$d"/*; do
        [ -e "$tmp/path/${f##*/}" ] || [ "${f##*/}" = mandoc ] || ln -s "$f" "$tmp/path/${f##*/}"
    done
done
status=0
PATH=$tmp/path "$src/packaging/release.sh" "$tmp/set" >"$tmp/log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "release.sh without mandoc exited $status"
grep -q "missing: mandoc" "$tmp/log" || fail "release.sh without mandoc said: $(cat "$tmp/log")"
[ ! -e "$tmp/set" ] || fail "release.sh without mandoc made $tmp/set"
echo "script_check: release.sh names a missing tool's package before anything"

# A read-only FOLDER: refused before the first build.
if [ "$(id -u)" = 0 ] && mkdir "$tmp/ro" && mount -t tmpfs -o ro,size=1m tolvane-ro "$tmp/ro" 2>/dev/null; then
    status=0
    "$src/packaging/release.sh" "$tmp/ro" >"$tmp/log" 2>&1 || status=$?
    umount "$tmp/ro"
    [ "$status" = 1 ] || fail "release.sh into a read-only folder exited $status"
    grep -q "cannot write into" "$tmp/log" || fail "release.sh into a read-only folder said: $(cat "$tmp/log")"
    if grep -q "building" "$tmp/log"; then fail "release.sh built before it found the folder read-only"; fi
    echo "script_check: release.sh finds a read-only folder before it builds"
else
    echo "script_check: skipped the read-only folder: mounting one needs root"
fi

# An older set in the folder, for the runs that fail.
old_set() {
    rm -rf "$tmp/set"
    mkdir "$tmp/set"
    echo old > "$tmp/set/tolvane-$version.tar.gz"
    (cd "$tmp/set" && sha256sum "tolvane-$version.tar.gz" > SHA256SUMS)
}
# After a run that failed or was killed: no checksum file, no temporary
# file in the folder, no work folder left in TMPDIR.
no_leftovers() {
    [ ! -e "$tmp/set/SHA256SUMS" ] || fail "$1 left a SHA256SUMS: $(cat "$tmp/set/SHA256SUMS")"
    # find's first finding only: a pipe into grep -q would cut find off,
    # which fails the pipeline under pipefail just when much is left.
    [ -z "$(find "$tmp/set" -name '.*' -print -quit)" ] || fail "$1 left $(find "$tmp/set" -name '.*')"
    [ -z "$(find "$tmp/scratch" -mindepth 1 -print -quit)" ] || fail "$1 left in TMPDIR: $(ls -A "$tmp/scratch")"
}
mkdir "$tmp/scratch" "$tmp/fake"

# A mandoc that fails.
printf '#!/bin/sh\necho "mandoc: broken" >&2\nexit 1\n' > "$tmp/fake/mandoc"
chmod +x "$tmp/fake/mandoc"
old_set
status=0
PATH=$tmp/fake:$PATH TMPDIR=$tmp/scratch "$src/packaging/release.sh" "$tmp/set" >"$tmp/log" 2>&1 || status=$?
[ "$status" != 0 ] || fail "release.sh with a failing mandoc exited 0"
grep -q "failed while formatting the manual" "$tmp/log" || fail "release.sh with a failing mandoc said: $(tail -3 "$tmp/log")"
no_leftovers "release.sh with a failing mandoc"
rm "$tmp/fake/mandoc"
echo "script_check: release.sh stops at a failing mandoc, naming the step, with no SHA256SUMS"

# TERM while the set is copied in: a cp that waits on its first copy into
# the folder, once it has said so.
cat > "$tmp/fake/cp" <<EOF
#!/bin/sh
for last; do :; done
case \$last in "$tmp/set/".*) touch "$tmp/copying"; sleep 30 ;; esac
exec /bin/cp "\$@"
EOF
chmod +x "$tmp/fake/cp"
old_set
PATH=$tmp/fake:$PATH TMPDIR=$tmp/scratch setsid "$src/packaging/release.sh" "$tmp/set" >"$tmp/log" 2>&1 &
run=$!
for _ in $(seq 1200); do [ -e "$tmp/copying" ] || ! kill -0 "$run" 2>/dev/null && break; sleep 0.1; done
[ -e "$tmp/copying" ] || { wait "$run" || true; cat "$tmp/log"; fail "release.sh never reached the copy"; }
kill -TERM -- "-$run"
status=0
wait "$run" || status=$?
[ "$status" != 0 ] || fail "release.sh killed while copying exited 0"
no_leftovers "release.sh killed by TERM while copying"
rm "$tmp/fake/cp"
echo "script_check: release.sh killed while copying leaves no SHA256SUMS, no temporary file, no work folder"

# HUP while it builds.
old_set
TMPDIR=$tmp/scratch setsid "$src/packaging/release.sh" "$tmp/set" >"$tmp/log" 2>&1 &
run=$!
for _ in $(seq 600); do ls "$tmp"/scratch/*/deb.log >/dev/null 2>&1 && break; sleep 0.1; done
kill -HUP -- "-$run"
wait "$run" || true
no_leftovers "release.sh killed by HUP while building"
echo "script_check: release.sh killed by HUP while building leaves no work folder"

# memcheck.sh on a program that cannot be run.
if command -v valgrind >/dev/null; then
    status=0
    "$src/tests/memcheck.sh" "$tmp/nonexistent" "$src/examples/ftplist.txt" >"$tmp/log" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "memcheck.sh on a program that cannot run exited $status: $(cat "$tmp/log")"
    echo "script_check: memcheck.sh fails on a program that cannot be run"
else
    echo "script_check: skipped memcheck.sh: valgrind is not installed"
fi
