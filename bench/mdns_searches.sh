#!/usr/bin/env bash
# What concurrent name searches cost the program: its open descriptors and peak memory while
# SEARCHES searches for a name nobody answers run, with NETWORKS networks besides the home one.
# Runs itself inside the namespaces of tests/netns/netns.sh (root needed):
#   bench/mdns_searches.sh build/dev/cmd/installer/installer [NETWORKS [SEARCHES]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${TORVIK_NETNS:-}" ]; then
  exec "$here/../tests/netns/netns.sh" run "bench-$$" -- "$here/$(basename "$0")" "$@"
fi
program=$(realpath "$1")
networks=${2:-40}
searches=${3:-16}

"$TORVIK_NETNS_SCRIPT" computer "$TORVIK_NETNS" join home
"$TORVIK_NETNS_SCRIPT" networks "$TORVIK_NETNS" "$networks"
work=$(mktemp -d /tmp/torvik-bench-XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '#!/bin/sh\n' >"$work/xdg-open" && chmod +x "$work/xdg-open"
PATH=$work:$PATH "$program" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'Ready at' "$work/out" && break; sleep 0.1; done
port=$(sed -n 's|.*Ready at: http://localhost:\([0-9]*\).*|\1|p' "$work/out")

descriptors() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 | wc -l; }
peak() { awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status"; }
echo "networks besides home: $networks, concurrent searches: $searches"
echo "before: $(descriptors) descriptors, peak memory $(peak)"
for _ in $(seq "$searches"); do
  curl -s -o /dev/null -H 'Content-Type: application/json' \
    -d '{"ip":"nobody-here.local","method":"Shelly.GetDeviceInfo"}' \
    "http://localhost:$port/api/rpc" &
done
most=0
for _ in $(seq 30); do
  now=$(descriptors)
  ((now > most)) && most=$now
  sleep 0.1
done
wait $(jobs -p | grep -v "^$pid$") 2>/dev/null || true
echo "during: at most $most descriptors; after: peak memory $(peak)"
