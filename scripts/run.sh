#!/usr/bin/env bash
# Builds the program (release) and runs it. Ctrl+C quits.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${BUILD_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/cmd/installer/installer
