#!/usr/bin/env bash
# What installing and packaging must never do to a machine, tried from a
# fresh build of this source:
# - a staged (DESTDIR) install and its uninstall leave an earlier real
#   install under the same prefix whole;
# - two installs into a new prefix and one uninstall leave no folder the
#   installs made, and keep the folders that were there before;
# - prefixes holding *, ?, a space or a quote: the uninstall keeps the
#   user's own files and folders beside the install, a file the user put
#   into a folder the install made, and a neighbour the name would match
#   as a pattern;
# - a DESTDIR with a trailing slash, a prefix with //, a relative DESTDIR
#   (with no such folder yet, one that climbs with .., and one given as
#   rel/, ./rel or rel at install and another of those at uninstall)
#   install and uninstall to nothing left, in bounded time;
# - an install that fails half way records what it put in place, and the
#   uninstall removes it; a recorded file already gone is said;
# - a prefix or DESTDIR holding a newline, [, ], \ or ; is refused before
#   anything is installed, saying which character and why;
# - a record that names a file or folder outside the install's folders,
#   or a line that does not parse, is kept and said, the uninstall fails,
#   and nothing of the user's is removed; an uninstall that cannot remove
#   a file keeps its line in the record;
# - folders are 0755 under umask 027; a staged README names no DESTDIR;
# - the installed README's example runs as printed, after an install with
#   a prefix other than the configured one;
# - a package built under umask 077 has folders 0755 and passes lintian;
# - a packager's -D_FORTIFY_SOURCE=3 is the only level in every compile;
# - a changelog whose top entry names another version fails the configure;
# - without googletest, configuring succeeds and ctest converts the example;
# - in a static build, the out-of-memory test and memcheck skip.
# usage: tests/install_check.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_check: $*" >&2; exit 1; }
jobs=${JOBS:-$(nproc)}
quiet() { "$@" >"$tmp/log" 2>&1 || { cat "$tmp/log" >&2; fail "failed: $*"; }; }

quiet cmake -S "$src" -B "$tmp/build" -DTOLVANE_TESTS=OFF
quiet cmake --build "$tmp/build" -j "$jobs"

# A real install, then a staged one under the same prefix, uninstalled.
prefix=$tmp/real/usr/local
quiet cmake --install "$tmp/build" --prefix "$prefix"
find "$tmp/real" | sort > "$tmp/real.before"
DESTDIR=$tmp/stage quiet cmake --install "$tmp/build" --prefix "$prefix"
DESTDIR=$tmp/stage quiet cmake --build "$tmp/build" --target uninstall
find "$tmp/real" | sort | cmp -s - "$tmp/real.before" || fail "the staged uninstall changed the real install"
[ ! -e "$tmp/stage" ] || fail "the staged uninstall left $(find "$tmp/stage" -type d | wc -l) folders"
quiet cmake --build "$tmp/build" --target uninstall
[ ! -e "$tmp/real" ] || fail "the real uninstall left $(find "$tmp/real" | head -3)"
echo "install_check: a staged install and uninstall leave the real one whole"

# Twice into a new prefix beside a folder that was there before.
mkdir -p "$tmp/new/share"
for _ in 1 2; do quiet cmake --install "$tmp/build" --prefix "$tmp/new"; done
quiet cmake --build "$tmp/build" --target uninstall
left=$(cd "$tmp/new" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share " ] || fail "two installs and an uninstall left: $left"
echo "install_check: two installs and one uninstall leave only what was there"

uninstall() { quiet cmake --build "$tmp/build" --target uninstall; }
listing() { (cd "$1" && find . | LC_ALL=C sort | tr '\n' ' '); }

# Names a pattern or a shell would read otherwise.  Beside each install,
# the user's own tool in a bin folder of theirs and a folder of theirs; in
# share/man, which the install made, a manual of theirs; and a neighbour
# whose name the prefix would match as a pattern.
for name in 'apps(v2)' 'any*' 'one?' 'with space' "it's"; do
    p=$tmp/prefixes/$name
    mkdir -p "$p/bin" "$p/mine" "$tmp/prefixes/${name//[^a-z]/X}X/share/doc/tolvane"
    echo mine > "$p/bin/mytool"
    echo theirs > "$tmp/prefixes/${name//[^a-z]/X}X/share/doc/tolvane/x"
    quiet cmake --install "$tmp/build" --prefix "$p"
    mkdir "$p/share/man/man5"
    echo keep > "$p/share/man/man5/keep.5"
    uninstall
    left=$(listing "$p")
    [ "$left" = ". ./bin ./bin/mytool ./mine ./share ./share/man ./share/man/man5 ./share/man/man5/keep.5 " ] ||
        fail "the uninstall from '$name' left: $left"
    [ -f "$tmp/prefixes/${name//[^a-z]/X}X/share/doc/tolvane/x" ] || fail "the uninstall from '$name' removed a neighbour"
done
echo "install_check: prefixes holding *, ?, a space or a quote: the user's files kept, the install's gone"

# DESTDIR with a trailing slash (given so or not at uninstall), // in
# the prefix, and relative DESTDIRs, one of them climbing with ..; each
# install bounded in time (a search for the folders to make once looped).
for given in "$tmp/slash/:$tmp/slash/" "$tmp/bare:$tmp/bare/" "$tmp/twice/:$tmp/twice"; do
    DESTDIR=${given%%:*} quiet timeout 60 cmake --install "$tmp/build" --prefix /usr//local/
    if grep -rq "$tmp" "${given%%:*}/usr/local/share/doc/tolvane/README"; then
        fail "the staged README names the DESTDIR: $(grep -m1 "$tmp" "${given%%:*}/usr/local/share/doc/tolvane/README")"
    fi
    DESTDIR=${given#*:} uninstall
    [ ! -e "${given%%:*}" ] || fail "DESTDIR ${given%%:*} uninstalled as ${given#*:} left $(listing "${given%%:*}")"
done
mkdir -p "$tmp/relative/sub"
# The DESTDIR at install, then at uninstall: one folder however written.
for given in stage:stage ../climbed:../climbed rel/:rel ./rel:rel rel/:rel/ rel:./rel/; do
    at=${given%%:*} later=${given#*:}
    (cd "$tmp/relative/sub" && DESTDIR=$at quiet timeout 60 cmake --install "$tmp/build" --prefix /usr/local) ||
        fail "DESTDIR=$at: the install failed or did not end"
    [ -x "$tmp/relative/sub/$at/usr/local/bin/tolvane" ] || fail "DESTDIR=$at installed elsewhere"
    (cd "$tmp/relative/sub" && DESTDIR=$later uninstall)
    [ ! -e "$tmp/relative/sub/$at" ] ||
        fail "DESTDIR=$at uninstalled as $later: the uninstall left $(listing "$tmp/relative/sub/$at")"
done
echo "install_check: DESTDIR with a trailing slash or relative, and // in the prefix, leave nothing behind"

# Folders made under umask 027.
(umask 027 && quiet cmake --install "$tmp/build" --prefix "$tmp/umask/usr")
bad=$(find "$tmp/umask" -type d ! -perm 0755)
[ -z "$bad" ] || fail "folders not 0755 after an install under umask 027: $bad"
uninstall
echo "install_check: the folders an install makes are 0755 under umask 027"

# An install that fails half way: a file where the doc folder goes.
mkdir -p "$tmp/half/share/doc"
echo mine > "$tmp/half/share/doc/tolvane"
if cmake --install "$tmp/build" --prefix "$tmp/half" >"$tmp/log" 2>&1; then fail "an install onto a file succeeded"; fi
{ [ -x "$tmp/half/bin/tolvane" ] && [ -f "$tmp/half/share/man/man1/tolvane.1.gz" ]; } ||
    fail "the failed install put other things in place: $(listing "$tmp/half")"
uninstall
left=$(listing "$tmp/half")
[ "$left" = ". ./share ./share/doc ./share/doc/tolvane " ] || fail "after a failed install the uninstall left: $left"
echo "install_check: what an install that failed half way put in place is uninstalled"

# A recorded file that is already gone.
quiet cmake --install "$tmp/build" --prefix "$tmp/gone"
rm "$tmp/gone/bin/tolvane"
uninstall
grep -q "Already gone: $tmp/gone/bin/tolvane" "$tmp/log" || fail "the uninstall did not say a file was gone"
[ ! -e "$tmp/gone" ] || fail "the uninstall with a file gone left $(listing "$tmp/gone")"
echo "install_check: a recorded file already gone is said, the rest uninstalled"

# A prefix or DESTDIR holding a character CMake or the record cannot
# carry is refused, and nothing changes: not a file of the user's that the
# part before a newline names, nor the mode of a folder of theirs that a
# list's second item names, nor the record.
mkdir -p "$tmp/odd/mine" "$tmp/odd/x"
chmod 0700 "$tmp/odd/mine"
echo keep > "$tmp/odd/x/a"
cp "$tmp/build/install_record.txt" "$tmp/record.before"
before=$(listing "$tmp/odd")
for odd in "$tmp/odd/x/a"$'\n'"b:newline" "$tmp/odd/a[b:'['" "$tmp/odd/x]y:']'" "$tmp/odd/a\\b:'\\'" \
    "$tmp/odd/a;$tmp/odd/mine:';'"; do
    value=${odd%:*} said=${odd##*:}
    for how in prefix destdir; do
        if [ "$how" = prefix ]; then
            cmake --install "$tmp/build" --prefix "$value" >"$tmp/log" 2>&1 && fail "the prefix $said was accepted"
        else
            DESTDIR=$value cmake --install "$tmp/build" --prefix /usr >"$tmp/log" 2>&1 &&
                fail "the DESTDIR $said was accepted"
        fi
        grep -q "cannot be installed into the $([ "$how" = prefix ] && echo prefix || echo DESTDIR)" "$tmp/log" ||
            { cat "$tmp/log"; fail "the refusal of $said does not say so"; }
        [ "$said" = newline ] || grep -qF -- "$said" "$tmp/log" ||
            { cat "$tmp/log"; fail "the refusal of $said does not name it"; }
        { [ "$(listing "$tmp/odd")" = "$before" ] && [ "$(stat -c %a "$tmp/odd/mine")" = 700 ] &&
            [ "$(cat "$tmp/odd/x/a")" = keep ]; } || fail "the refused install of $said changed $(listing "$tmp/odd")"
        cmp -s "$tmp/build/install_record.txt" "$tmp/record.before" || fail "the refused install of $said changed the record"
    done
done
echo "install_check: a prefix or DESTDIR holding a newline, [, ], \\ or ; is refused, nothing changed"

# A record someone wrote into: a file and an empty folder of the user's
# outside the install, and a line that does not parse.  They are kept and
# said, the uninstall fails, the install's own files go.
quiet cmake --install "$tmp/build" --prefix "$tmp/tampered/usr"
echo mine > "$tmp/outside"
mkdir "$tmp/empty outside"
printf '\t\tfile\t%s\n\t\tfolder\t%s\nnot a [line\n' "$tmp/outside" "$tmp/empty outside" >>"$tmp/build/install_record.txt"
cmake --build "$tmp/build" --target uninstall >"$tmp/log" 2>&1 && fail "the uninstall of a tampered record succeeded"
{ [ -f "$tmp/outside" ] && [ -d "$tmp/empty outside" ]; } || fail "the uninstall removed what lies outside the install"
[ ! -e "$tmp/tampered" ] || fail "the uninstall of a tampered record left $(listing "$tmp/tampered")"
for kept in "$tmp/outside" "$tmp/empty outside" "does not parse: not a \[line"; do
    grep -q "$kept" "$tmp/log" || { cat "$tmp/log"; fail "the uninstall did not say it kept $kept"; }
done
[ "$(wc -l <"$tmp/build/install_record.txt")" = 3 ] || fail "the record holds $(cat "$tmp/build/install_record.txt")"
: >"$tmp/build/install_record.txt"
rm -r "$tmp/outside" "$tmp/empty outside"
echo "install_check: a tampered record: the lines outside kept and said, the install's files gone"

# A file the uninstall cannot remove (a folder of the user's now stands
# where the program was): its line and its folder's stay in the record,
# the rest goes, and the next uninstall, once it can, removes them.
quiet cmake --install "$tmp/build" --prefix "$tmp/stuck"
rm "$tmp/stuck/bin/tolvane"
mkdir "$tmp/stuck/bin/tolvane"
echo theirs > "$tmp/stuck/bin/tolvane/x"
cmake --build "$tmp/build" --target uninstall >"$tmp/log" 2>&1 && fail "an uninstall that could not remove a file succeeded"
grep -q "file	$tmp/stuck/bin/tolvane\$" "$tmp/build/install_record.txt" || fail "the record lost the file not removed"
[ "$(listing "$tmp/stuck")" = ". ./bin ./bin/tolvane ./bin/tolvane/x " ] || fail "the uninstall left $(listing "$tmp/stuck")"
rm -r "$tmp/stuck/bin/tolvane"
uninstall
[ ! -e "$tmp/stuck" ] || fail "the second uninstall left $(listing "$tmp/stuck")"
[ ! -s "$tmp/build/install_record.txt" ] || fail "the record still holds $(cat "$tmp/build/install_record.txt")"
echo "install_check: what an uninstall could not remove stays in the record for the next one"

# The README's recipe, as printed, after an install to another prefix.
quiet cmake --install "$tmp/build" --prefix "$tmp/other prefix"
readme="$tmp/other prefix/share/doc/tolvane/README"
mkdir "$tmp/try"
"$src/tests/readme_commands.sh" "$readme" "from any folder you may write in:" > "$tmp/recipe.sh"
grep -q "$tmp/other prefix/bin/tolvane" "$tmp/recipe.sh" || fail "the README names $(head -1 "$tmp/recipe.sh")"
# The prefix holds a space: the recipe is run with its paths quoted.
sed -i "s|$tmp/other prefix/[^ ]*|'&'|g" "$tmp/recipe.sh"
[ "$(cd "$tmp/try" && sh "$tmp/recipe.sh" | tail -1)" = "same rows" ] || fail "the installed README's recipe fails"
echo "install_check: the installed README's recipe runs"

# A package built under umask 077.
(umask 077 && cd "$tmp/build" && quiet cpack -G DEB)
deb=$(ls "$tmp"/build/tolvane_*.deb)
bad=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/')
[ -z "$bad" ] || fail "the package built under umask 077 has: $bad"
if command -v lintian >/dev/null; then lintian --fail-on error,warning "$deb" || fail "lintian"; fi
echo "install_check: a package built under umask 077 has folders 0755"

# A packager's fortify level.
CXXFLAGS="-O2 -D_FORTIFY_SOURCE=3" quiet cmake -S "$src" -B "$tmp/fortify" -DTOLVANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
grep -q '"command"' "$tmp/fortify/compile_commands.json" || fail "no compile commands"
# Counted, not tested with grep -q: a pipeline whose reader leaves early
# fails under pipefail.
lacking=$(grep '"command"' "$tmp/fortify/compile_commands.json" | { grep -c -v -- '-D_FORTIFY_SOURCE=3' || true; })
[ "$lacking" = 0 ] || fail "$lacking compile lines lack -D_FORTIFY_SOURCE=3"
if grep -q -- '-D_FORTIFY_SOURCE=2\|-U_FORTIFY_SOURCE' "$tmp/fortify/compile_commands.json"; then
    fail "the build changes the packager's fortify level"
fi
echo "install_check: the packager's -D_FORTIFY_SOURCE=3 is kept"

# The changelog's version against project()'s.
cp -r "$src" "$tmp/skew"
rm -rf "$tmp/skew"/build*
sed -i '1s/(\([0-9.]*\))/(\1.1)/' "$tmp/skew/packaging/changelog"
if cmake -S "$tmp/skew" -B "$tmp/skew/build" -DTOLVANE_TESTS=OFF >"$tmp/log" 2>&1; then
    fail "a changelog of another version was accepted"
fi
grep -q "not with an entry for version" "$tmp/log" || { cat "$tmp/log"; fail "no reason given"; }
echo "install_check: a changelog of another version fails the configure"

# Without googletest.
quiet cmake -S "$src" -B "$tmp/nogtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
grep -q "googletest not found: the unit and end-to-end suite is left out" "$tmp/log" || fail "no message"
quiet cmake --build "$tmp/nogtest" -j "$jobs"
quiet ctest --test-dir "$tmp/nogtest" --output-on-failure
grep -q "example .*Passed" "$tmp/log" || fail "ctest ran no example"
echo "install_check: without googletest, ctest converts the example"

# A static build: what cannot work there skips, saying why.
quiet cmake -S "$src" -B "$tmp/static" -DCMAKE_EXE_LINKER_FLAGS=-static
quiet cmake --build "$tmp/static" -j "$jobs"
ctest --test-dir "$tmp/static" -R 'OutOfMemory|^memcheck$' --output-on-failure > "$tmp/log" 2>&1 ||
    { cat "$tmp/log"; fail "a test failed in the static build"; }
skips=1  # memcheck is there only with valgrind
if command -v valgrind >/dev/null; then skips=2; fi
[ "$(grep -c 'Skipped' "$tmp/log")" -ge "$skips" ] || { cat "$tmp/log"; fail "the static build did not skip them"; }
echo "install_check: a static build skips the out-of-memory test and memcheck"
