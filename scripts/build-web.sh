#!/usr/bin/env bash
# Builds whorls for a browser with Debian's Emscripten into build-web/ (or the folder given):
# the page's program (whorls.js, whorls.wasm), the capture tool for Node (whorls-capture.js),
# and the page itself, ready to serve, in build-web/site/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build-web"}
command -v em++ >/dev/null || {
  echo "build-web: em++ not found; install Debian's emscripten (scripts/setup.sh)" >&2
  exit 1
}
# Debian's emscripten runs its JavaScript tools with the node on the PATH, and finds their
# modules (acorn) only among Debian's own; a node from elsewhere does not look there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Not emcmake: it hands node a flag that newer versions reject.
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_CXX_LINKER_LAUNCHER="env;NODE_PATH=$NODE_PATH" \
  -DWHORLS_SOFT_EXTENDED=ON -DWHORLS_BUILD_TESTS=OFF -DWHORLS_BUILD_BENCHMARKS=OFF "$@" >/dev/null
cmake --build "$dir" -j "$(($(nproc) < 4 ? $(nproc) : 4))"

site="$dir/site"
rm -rf "$site"
mkdir -p "$site"
cp "$top"/web/index.html "$top"/web/page.js "$top"/web/page.css "$dir/whorls.js" "$dir/whorls.wasm" "$site/"
echo "build-web: $site ($(du -cb "$site"/* | tail -n 1 | cut -f1) bytes)"
