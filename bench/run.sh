#!/usr/bin/env bash
# Builds the release program and the fake unit, then benchmarks them against nginx on loopback.
# Usage: bench/run.sh [--rounds N] [--seconds S] [--connections 1,8,64]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${BUILD_PACKAGES[@]}" googletest libgtest-dev nginx-light wrk python3
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTORVIK_TESTS=ON >/dev/null
cmake --build build/bench -j"$(nproc)" --target installer fake_unit
exec python3 bench/run.py "$@"
