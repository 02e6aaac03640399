#!/usr/bin/env bash
# Passes when the .exe imports nothing but DLLs that ship with Windows itself.
set -euo pipefail
exe=$1
allowed='^(kernel32|ws2_32|mswsock|bcrypt|iphlpapi|wlanapi|advapi32|shell32|user32|msvcrt|ucrtbase|ntdll|api-ms-win-crt-[a-z0-9-]+)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
[ -n "$imports" ] || { echo "no import table found in $exe"; exit 1; }
echo "$exe imports:" $imports
foreign=$(echo "$imports" | grep -v -E "$allowed" || true)
if [ -n "$foreign" ]; then
  echo "not part of Windows: $foreign"
  exit 1
fi
echo "1 passed, 0 failed"
