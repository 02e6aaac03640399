#!/usr/bin/env bash
# Under Wine in a terminal, installer.exe titles its console window "TORVIK ATS Setup": Wine's
# console hands the title on to the terminal as ESC ] 0 ; title BEL, and sends none for a
# program that sets no title.
# Usage: check_console_title.sh INSTALLER_EXE (WINEPREFIX set)
set -euo pipefail
installer=$1
work=$(mktemp -d)
source "$(dirname "$0")/wine_program.sh"
trap 'stop_program; rm -rf "$work"' EXIT

start_program_in_terminal "$installer"
banner_in_terminal() { terminal_text | grep -q -F 'PressCtrl+Ctoquit'; }
if ! wait_for 60 banner_in_terminal; then
  echo "FAILED: no banner; the terminal showed:"
  terminal_text
  exit 1
fi
printf '\003' >&4 # Ctrl+C
wait_for 10 eval '! program_running' || true
titles=$(grep -a -o $'\e\\]0;[^\a]*' "$work/terminal" | cut -c5- | sort -u || true)
echo "titles sent to the terminal: ${titles:-none}"
[ "$titles" = "TORVIK ATS Setup" ] || { echo "FAILED: the console is not titled \"TORVIK ATS Setup\""; exit 1; }
