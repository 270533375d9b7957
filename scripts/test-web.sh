#!/usr/bin/env bash
# Tests the browser version against the native build (in build/, or the folder given): built
# with Emscripten, its capture tool run under Node must write the same traces and pages, byte
# for byte, and the page in headless Chromium must show the same pages and answer the keys.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-"$top/build"}

missing() {
  local absent=()
  command -v em++ >/dev/null || absent+=(emscripten)
  command -v node >/dev/null || absent+=(nodejs)
  [ -x /usr/bin/chromium ] || absent+=(chromium)
  [ -x /usr/bin/chromedriver ] || absent+=(chromium-driver)
  /usr/bin/python3 -c 'import selenium' 2>/dev/null || absent+=(python3-selenium)
  echo "${absent[*]}"
}
if [ -n "$(missing)" ]; then
  "$top/scripts/setup.sh" web || true
  if [ -n "$(missing)" ]; then
    echo "test-web: SKIPPED: $(missing) cannot be installed here (scripts/packages/web.txt)"
    exit 0
  fi
fi

"$top/scripts/build-web.sh" "$top/build-web"
echo "== whorls-capture under Node against the native build"
bash "$top/scripts/compare-captures.sh" --pgm-pages "$native/whorls-capture" \
  node "$top/build-web/whorls-capture.js"
echo "== the page in Chromium"
/usr/bin/python3 "$top/tests/web/browser_test.py" "$top/build-web/site" "$native/whorls-capture"
