#!/usr/bin/env bash
# Builds and runs every test: the Windows cross-build (run under Wine by the debug build's tests),
# the debug build, the AddressSanitizer/UBSan build, then each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
bash scripts/node_modules.sh
# Stop here, not in the browser tests, when a test package needs a newer Node.js than Debian 12's.
node scripts/check-engines.mjs tests/browser/node_modules

echo "== windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)"

for preset in dev asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  echo "== $preset tests"
  ctest --preset "$preset"
done

echo "== fuzz targets, ${FUZZ_SECONDS:-30} s each"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
tests/fuzz/run.sh "${FUZZ_SECONDS:-30}"
