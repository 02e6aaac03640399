#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 30) each, from its seed corpus; fails on any finding.
# Usage: tests/fuzz/run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../../build/fuzz}
failed=0
for target in rpc_request frame digest path mdns_answer neighbour_dump; do
  work=$(mktemp -d)
  cp "$here/corpus/$target"/* "$work/"
  if "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -artifact_prefix="$build/fuzz-$target-" "$work" > "$build/fuzz-$target.log" 2>&1; then
    echo "fuzz_$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz-$target.log" || tail -1 "$build/fuzz-$target.log")"
  else
    echo "fuzz_$target FAILED:"; tail -30 "$build/fuzz-$target.log"; failed=1
  fi
  rm -rf "$work"
done
[ "$failed" -eq 0 ] && echo "6 passed, 0 failed"
exit "$failed"
