#!/usr/bin/env bash
# Builds whorls for a browser with Debian's Emscripten into build-web/ (or the folder given):
# the page's program (whorls.js, whorls.wasm), the capture tool for Node (whorls-capture.js),
# and the page itself, ready to serve, in build-web/site/: with its manifest, its icons and a
# service worker that keeps it for use without the server.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build-web"}
shift || true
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
# Only what runs in a browser or under Node: the page's program, the capture tool and the
# drawing's timer (scripts/bench-web.sh); the rest is for native builds.
cmake --build "$dir" -j "$(($(nproc) < 2 ? $(nproc) : 2))" \
  --target whorls-web whorls-capture whorls-drawing-timer

site="$dir/site"
rm -rf "$site"
mkdir -p "$site"
cp "$top"/web/index.html "$top"/web/page.js "$top"/web/page.css "$top"/web/manifest.webmanifest \
  "$dir/whorls.js" "$dir/whorls.wasm" "$site/"
# The installed page's icons, the committed ones (scripts/make-icons.sh keeps them the figure's).
cp "$top"/data/icons/whorls-192.png "$top"/data/icons/whorls-512.png "$site/"
# The service worker keeps every file of the site under a version made of their contents, so
# that a new build replaces what the browsers kept, all at once.
files=$(cd "$site" && ls)
version=$(cd "$site" && sha256sum $files | sha256sum | cut -c1-16)
list=$(printf '"./"'; for f in $files; do printf ', "%s"' "$f"; done)
sed -e "s/@VERSION@/$version/" -e "s|@FILES@|$list|" "$top/web/service-worker.js" >"$site/service-worker.js"
echo "build-web: $site ($(du -cb "$site"/* | tail -n 1 | cut -f1) bytes, version $version)"
