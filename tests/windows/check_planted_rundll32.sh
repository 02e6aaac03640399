#!/usr/bin/env bash
# Under Wine, installer.exe opens the browser through the system's rundll32.exe, never through
# one planted beside it or in its working folder (each tried on its own, since Windows would
# find the one beside it first).
# Usage: check_planted_rundll32.sh INSTALLER_EXE PLANTED_RUNDLL32_EXE (WINEPREFIX set)
set -euo pipefail
installer=$1
planted=$2
work=$(mktemp -d)
source "$(dirname "$0")/wine_program.sh"
trap 'stop_program; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

for folder in app cwd; do
  rm -rf "$work/app" "$work/cwd" "$work/opened"
  mkdir "$work/app" "$work/cwd"
  cp "$installer" "$work/app/installer.exe"
  cp "$planted" "$work/$folder/rundll32.exe"
  marker=$work/$folder/rundll32.exe.ran
  browser_asked() { [ -s "$work/opened" ] || [ -e "$marker" ]; }

  start_program "$work/app/installer.exe" "$work/cwd"
  wait_for_banner || { fail "no banner"; continue; }
  wait_for 30 browser_asked || true
  sleep 1 # a planted program started as well would have left its mark by now
  stop_program

  [ ! -e "$marker" ] || fail "the rundll32.exe planted in the $folder folder was started"
  if [ -s "$work/opened" ]; then
    echo "planted in $folder: the system's rundll32 opened $(cat "$work/opened")"
  else
    fail "planted in $folder: the browser was not opened through the system's rundll32"
  fi
done
[ "$failures" = 0 ] || exit 1
echo "no planted rundll32.exe was started"
