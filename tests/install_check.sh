#!/usr/bin/env bash
# What installing and packaging must never do to a machine, tried from a
# fresh build of this source:
# - a staged (DESTDIR) install and its uninstall leave an earlier real
#   install under the same prefix whole;
# - two installs into a new prefix and one uninstall leave no folder the
#   installs made, and keep the folders that were there before;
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
jobs=$(nproc)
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
for n in 1 2; do quiet cmake --install "$tmp/build" --prefix "$tmp/new"; done
quiet cmake --build "$tmp/build" --target uninstall
left=$(cd "$tmp/new" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share " ] || fail "two installs and an uninstall left: $left"
echo "install_check: two installs and one uninstall leave only what was there"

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
if grep '"command"' "$tmp/fortify/compile_commands.json" | grep -v -- '-D_FORTIFY_SOURCE=3' | grep -q .; then
    fail "a compile line lacks -D_FORTIFY_SOURCE=3"
fi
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
grep -q "Passed" "$tmp/log" && grep -q "example" "$tmp/log" || fail "ctest ran no example"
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
