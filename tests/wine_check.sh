#!/usr/bin/env bash
# Runs the end-to-end table of the tests against the Windows build under
# Wine: same output files and messages, byte for byte; the system's reasons
# in error reports are compared up to the reason.
# usage: tests/wine_check.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
tests=$(cd "$1" && pwd)/tests/tolvane_tests
exe=$(cd "$2" && pwd)/tolvane.exe
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1
TOLVANE_TEST_RUNNER=wine TOLVANE_TEST_EXE="$exe" "$tests" --gtest_filter='EndToEnd.*'
