#!/usr/bin/env bash
# Passes when the .exe, stripped, is under 3 MiB.
set -euo pipefail
exe=$1
limit=$((3 * 1024 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-strip -o "$work/stripped.exe" "$exe"
size=$(stat -c %s "$work/stripped.exe")
echo "$exe: $(stat -c %s "$exe") bytes as built, $size bytes stripped (limit $limit)"
[ "$size" -lt "$limit" ] || { echo "FAILED: too large"; exit 1; }
