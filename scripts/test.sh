#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds whorls and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"
# The Debian package: built, installed, run from its installed path and removed again.
"$top/scripts/test-package.sh" "$top/build"
