# Shared by the Wine tests that start installer.exe (sourced): start it with a stub browser
# opener, wait for its banner, stop it. Needs $work (a scratch folder) and WINEPREFIX.
wine=/usr/lib/wine/wine64
program_pid=

# Waits up to $1 seconds for the test command that follows to succeed.
wait_for() {
  local until=$((SECONDS + $1))
  shift
  while ! "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.2
  done
}

# Wine's URL handler ends in xdg-open; the stub first on PATH records the address in
# $work/opened instead of opening a browser.
make_stub_opener() {
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
}

# Starts EXE under Wine in FOLDER, its output in $work/out and $work/err.
start_program() { # EXE FOLDER
  make_stub_opener
  (cd "$2" && exec env PATH="$work/bin:$PATH" "$wine" "$1") >"$work/out" 2>"$work/err" &
  program_pid=$!
}

# Starts EXE under Wine in a terminal of its own (script(1)), where Wine gives it a console
# window; what the terminal shows goes to $work/terminal, keys written to fd 4 reach it.
start_program_in_terminal() { # EXE
  make_stub_opener
  mkfifo "$work/keys"
  exec 4<>"$work/keys"
  PATH="$work/bin:$PATH" script -qec "$(printf '%q %q' "$wine" "$1")" /dev/null <&4 \
    >"$work/terminal" 2>&1 &
  program_pid=$!
}

# The terminal's text: Wine's console draws each character between cursor commands and moves
# over spaces, so both are left out.
terminal_text() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/[\r ]//g' "$work/terminal"; }

banner_shown() { grep -q 'Press Ctrl+C to quit' "$work/out"; }

# Waits for the banner; on failure shows what the program wrote.
wait_for_banner() {
  wait_for 60 banner_shown && return 0
  echo "FAILED: no banner; the program wrote:"
  cat "$work/out" "$work/err"
  return 1
}

program_running() { kill -0 "$program_pid" 2>/dev/null; }

# Ctrl+C, then at most 10 s before it is killed.
stop_program() {
  [ -n "$program_pid" ] || return 0
  kill -INT "$program_pid" 2>/dev/null || true
  wait_for 10 eval '! program_running' || kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
}
