#!/usr/bin/env bash
# Passes when the .exe, stripped, is under 4 MiB: one small download, with room for the page in
# twelve languages as it grows (3.0 MiB now), but not for a library pulled in by mistake.
set -euo pipefail
exe=$1
limit=$((4 * 1024 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-strip -o "$work/stripped.exe" "$exe"
size=$(stat -c %s "$work/stripped.exe")
echo "$exe: $(stat -c %s "$exe") bytes as built, $size bytes stripped (limit $limit)"
[ "$size" -lt "$limit" ] || { echo "FAILED: too large"; exit 1; }
