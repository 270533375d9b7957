#!/usr/bin/env bash
# Tests the browser version against the native build (in build/, or the folder given): built
# with Emscripten, its capture tool run under Node must write the same traces and pages, byte
# for byte, paced or not, and the page in headless Chromium must show the same pages, sharp on
# the screen, and answer the keys and the touch buttons, embedded, offline and paced too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-"$top/build"}

if [ -n "$("$top/scripts/setup.sh" --missing web-tests)" ]; then
  "$top/scripts/setup.sh" web-tests || true
  absent=$("$top/scripts/setup.sh" --missing web-tests)
  if [ -n "$absent" ]; then
    echo "test-web: SKIPPED: $absent cannot be installed here (scripts/packages/run.txt, web*.txt)"
    exit 0
  fi
fi

"$top/scripts/build-web.sh" "$top/build-web"
echo "== whorls-capture under Node against the native build"
bash "$top/scripts/compare-captures.sh" --pgm-pages "$native/whorls-capture" \
  node "$top/build-web/whorls-capture.js"
echo "== a paced drawing under Node: the trace and pages of the native one at full speed"
paced=$(mktemp -d)
trap 'rm -rf "$paced"' EXIT
"$native/whorls-capture" --pgm-pages --keys @playback:esc "$paced/reference" </dev/null >/dev/null
WHORLS_DRAWING_SECONDS=1 node "$top/build-web/whorls-capture.js" --pgm-pages --keys @playback:esc \
  "$paced/candidate" </dev/null >/dev/null
for file in "$paced/reference"/*; do
  cmp "$file" "$paced/candidate/$(basename "$file")"
done
echo "the paced drawing: the same ($(wc -l <"$paced/reference/trace.txt") trace lines)"
echo "== the page in Chromium"
/usr/bin/python3 "$top/tests/web/browser_test.py" "$top/build-web/site" "$native/whorls-capture"
