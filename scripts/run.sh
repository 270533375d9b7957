#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds whorls and runs it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" run
"$top/scripts/build.sh" "$top/build" -DWHORLS_BUILD_TESTS=OFF -DWHORLS_BUILD_BENCHMARKS=OFF
exec "$top/build/whorls"
