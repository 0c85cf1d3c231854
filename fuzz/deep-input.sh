#!/bin/sh
# Runs a fuzz target once on its message nested a million levels deep, twice: closed (every bracket matched,
# as a walk of the parsed value would meet it) and left open at the control channel's largest frame (as a
# parse meets it). Either must end the run cleanly: the target reads what the program reads, and the
# program refuses such a message before anything recurses over it.
# deep-input.sh <target> <work folder> <prefix> <suffix>; prefix and suffix may hold printf escapes
# (\n, \001) for targets whose input has bytes before or after the message.
set -eu
target=$1
work=$2
prefix=$3
suffix=$4
depth=1000000
mkdir -p "$work"
brackets() { head -c "$depth" /dev/zero | tr '\0' "$1"; }
{ printf '%b' "$prefix"; brackets '['; brackets ']'; printf '%b' "$suffix"; } >"$work/closed"
{ printf '%b' "$prefix"; brackets '['; } >"$work/open"
exec "$target" "$work/closed" "$work/open"
