#!/usr/bin/env bash
# Passes when the .exe carries its Windows resources: the version details of its Details tab,
# a manifest that asks for no elevation and for UTF-8, and the icon at 16, 32, 48 and 256 px.
# Usage: check_resources.sh EXE VERSION (the project's version, e.g. 1.0.0)
set -euo pipefail
exe=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Version details: in the UTF-16 string table each name is followed by its value.
wrestool -x -R -t 16 "$exe" >"$work/version"
strings -el "$work/version" >"$work/strings"
expect_string() {
  local value
  value=$(grep -A1 -x -F "$1" "$work/strings" | sed -n 2p)
  echo "$1: $value"
  [ "$value" = "$2" ] || fail "$1 is \"$value\", not \"$2\""
}
expect_string ProductName "TORVIK ATS Setup"
expect_string FileDescription "TORVIK ATS Setup"
expect_string CompanyName "TORVIK Engineering"
expect_string ProductVersion "$version"
expect_string FileVersion "$version"
expect_string OriginalFilename "installer.exe"
grep -q -E '^Copyright [0-9]{4} TORVIK Engineering$' "$work/strings" || fail "no copyright line"

# The numeric file version (what the Details tab shows as "File version") follows the fixed
# block's signature FEEF04BD and its structure version, as two little-endian 32-bit words.
IFS=. read -r major minor patch <<<"$version"
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
expected=$(le16 "$minor")$(le16 "$major")$(le16 0)$(le16 "$patch")
hex=$(od -An -tx1 -v "$work/version" | tr -d ' \n')
[[ $hex == *bd04effe* ]] || fail "no fixed version block"
rest=${hex#*bd04effe}
echo "file version words: ${rest:8:16} (expected $expected)"
[ "${rest:8:16}" = "$expected" ] || fail "numeric file version is not $version.0"
[ "${rest:24:16}" = "$expected" ] || fail "numeric product version is not $version.0"

# The manifest (resource type 24).
wrestool -x -R -t 24 "$exe" >"$work/manifest"
grep -q 'requestedExecutionLevel level="asInvoker"' "$work/manifest" || fail "manifest: not asInvoker"
grep -q -E '<activeCodePage[^>]*>UTF-8</activeCodePage>' "$work/manifest" ||
  fail "manifest: active code page is not UTF-8"
# Windows 10 and 11 share this identifier.
grep -q 'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"' "$work/manifest" ||
  fail "manifest: Windows 10/11 not declared"

# The icon group (type 14), rebuilt into an .ico by wrestool.
mkdir "$work/icons"
wrestool -x -t 14 -o "$work/icons" "$exe"
icons=("$work"/icons/*.ico)
[ -f "${icons[0]}" ] || fail "no icon"
if [ -f "${icons[0]}" ]; then
  sizes=$(icotool -l "${icons[0]}" | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32.*/\1/p' |
    sort -n | tr '\n' ' ')
  echo "icon sizes (32-bit): $sizes"
  [ "$sizes" = "16 32 48 256 " ] || fail "icon sizes are \"$sizes\", not 16 32 48 256"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "resources of $exe are right"
