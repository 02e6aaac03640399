#!/usr/bin/env bash
# Cross-builds the Windows program: build/windows/cmd/installer/installer.exe, one self-contained file.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/setup.sh "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$(nproc)" --target installer
ls -l build/windows/cmd/installer/installer.exe
echo "Sign it for a release with scripts/sign-windows.sh (see README.md)."
