#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds whorls and runs every test, natively and then in the
# other configurations (the portable extended type, and aarch64 under qemu).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" -DWHORLS_BUILD_TESTS=ON -DWHORLS_BUILD_BENCHMARKS=ON
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"
"$top/scripts/test-configurations.sh" "$top/build"
# The Debian package: built, installed, run from its installed path and removed again.
"$top/scripts/test-package.sh" "$top/build"
