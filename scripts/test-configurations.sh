#!/usr/bin/env bash
# Builds and tests whorls in the configurations besides the native one: with the portable
# extended type on this machine (multiplying and dividing in 64-bit words, as in WebAssembly),
# and cross-built for aarch64 Linux (with 128-bit integers) and run under qemu. Each must pass
# the tests and draw exactly what the native build (in build/, or the folder given) draws.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-"$top/build"}
reference="$native/whorls-capture"

echo "== the portable extended type on this machine, in 64-bit words"
"$top/scripts/build.sh" "$top/build-soft" -DWHORLS_SOFT_EXTENDED=ON -DWHORLS_NO_INT128=ON \
  -DWHORLS_BUILD_BENCHMARKS=OFF -DWHORLS_REFERENCE_CAPTURE="$reference"
(cd "$top/build-soft" && ctest --output-on-failure -j "$(nproc)")

echo "== aarch64 Linux, under qemu"
"$top/scripts/build.sh" "$top/build-aarch64" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-aarch64.cmake" -DWHORLS_WINDOW=OFF \
  -DWHORLS_BUILD_BENCHMARKS=OFF -DWHORLS_REFERENCE_CAPTURE="$reference"
(cd "$top/build-aarch64" && ctest --output-on-failure -j "$(nproc)")
