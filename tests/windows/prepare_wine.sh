#!/usr/bin/env bash
# Creates the throw-away Wine prefix the Windows tests run in, once per build folder.
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] && exit 0
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
