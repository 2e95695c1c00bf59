#!/bin/sh
# Prints the commands a README gives after the paragraph that holds INTRO:
# the indented lines that follow it, without their indent or a CR, up to
# the next line of text.  CI and the release and install checks run a
# README's commands exactly as printed through this.
# usage: tests/readme_commands.sh README INTRO
if [ $# -ne 2 ]; then
    sed -n 's/^# usage: /usage: /p' "$0" >&2
    exit 2
fi
awk -v intro="$2" '{ sub(/\r$/, "") }
                   !found && index($0, intro) { found = 1 }
                   found == 1 && /^$/ { found = 2; next }
                   found == 2 && /^    / { print substr($0, 5); next }
                   found == 2 && !/^$/ { exit }' "$1"
