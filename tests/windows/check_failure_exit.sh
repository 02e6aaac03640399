#!/usr/bin/env bash
# Under Wine, the failure exit as installer.exe takes it when serving fails:
# - started from a script (no console of its own), it ends at once with status 1 after the
#   timestamped line, without asking for Enter;
# - started in a terminal, where Wine gives it a console of its own (as a double-click does on
#   Windows), it asks for Enter and waits for it before ending with status 1.
# Usage: check_failure_exit.sh PROBE_EXE (WINEPREFIX set)
set -euo pipefail
probe=$1
work=$(mktemp -d)
source "$(dirname "$0")/wine_program.sh"
trap 'stop_program; rm -rf "$work"' EXIT
limit=60 # Wine's own start can take long; a program that waits for Enter never ends
prompt='Press Enter to close this window.'
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Standard input stays open and silent, so a program that waited for Enter would wait for good.
mkfifo "$work/silent"
exec 3<>"$work/silent"
run_from_script() {
  status=0
  timeout "$limit" "$wine" "$probe" <&3 >"$work/out" 2>"$work/err" || status=$?
}
run_from_script
# Wine now and then hangs while starting a process, before the program itself runs.
if [ "$status" = 124 ] && [ ! -s "$work/err" ]; then
  echo "Wine did not start the probe; once more"
  run_from_script
fi
echo "from a script: exit status $status; standard error:"
cat "$work/err"
[ "$status" = 1 ] || fail "status is $status, not 1"
grep -q -E '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Server error: ' "$work/err" ||
  fail "no timestamped line"
! grep -q -F "$prompt" "$work/err" "$work/out" || fail "asked for Enter though it has no console of its own"

# In a terminal (script(1) gives it one), Wine's console holds this process alone.
start_program_in_terminal "$probe"
prompted() { terminal_text | grep -q -F "${prompt// /}"; }
if wait_for "$limit" prompted; then
  sleep 2
  program_running || fail "ended without waiting for Enter"
  printf '\r' >&4
  wait_for 20 eval '! program_running' || fail "Enter did not end it"
  status=0
  wait "$program_pid" || status=$?
  program_pid=
  echo "in a terminal: exit status $status after Enter"
  [ "$status" = 1 ] || fail "status after Enter is $status, not 1"
else
  fail "no \"$prompt\" in a console of its own"
fi
terminal_text | grep -q -E '[0-9]{4}/[0-9]{2}/[0-9]{2}[0-9]{2}:[0-9]{2}:[0-9]{2}Servererror:' ||
  fail "no timestamped line in the terminal"

[ "$failures" = 0 ] || exit 1
echo "ends at once from a script; waits for Enter in a console of its own"
