#!/usr/bin/env bash
# Cross-builds the Windows program: build/windows/cmd/installer/installer.exe, one self-contained file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${BUILD_PACKAGES[@]}" g++-mingw-w64-x86-64-posix
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target installer
ls -l build/windows/cmd/installer/installer.exe
