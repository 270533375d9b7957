#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds whorls and runs every test, natively, under the
# sanitizers (with the fuzz targets), and in the other configurations (the portable extended
# type, aarch64 under qemu, the browser version, and the Windows build under wine).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DWHORLS_BUILD_TESTS=ON -DWHORLS_BUILD_BENCHMARKS=ON
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"
"$top/scripts/test-sanitizers.sh"
"$top/scripts/test-configurations.sh" "$top/build"
# The browser version: its capture under Node, and the page in Chromium.
"$top/scripts/test-web.sh" "$top/build"
# The Windows build under wine: its captures, and its programs on the console.
"$top/scripts/test-windows.sh" "$top/build"
# The Debian package: built, installed, run from its installed path and removed again.
"$top/scripts/test-package.sh" "$top/build"
