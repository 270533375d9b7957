#!/usr/bin/env bash
# The browser build's drawing against the native portable one, side by side in one run:
#   scripts/bench-web.sh [NATIVE_BUILD] [WEB_BUILD] [ROUNDS]
# (default build/, build-web/, 5 rounds). Each round runs the WebAssembly whorls-drawing-timer
# under Node and the native whorls_drawing_timer (bench/drawing_timer.cpp, the same drawing with
# the same portable type) one after the other, 12 drawings each, so that a load on the machine
# falls on both. Reports the medians of the first drawing of a process (cold: the WebAssembly
# starts in V8's baseline compiler) and of the drawings from the third on (steady), and their
# ratios. With --chromium the page itself is timed too, one fresh load in headless Chromium a
# round: its drawing's time less what it handed back to the browser (bench/web_page_drawing.py).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
chromium=0
if [ "${1:-}" = --chromium ]; then
  chromium=1
  shift
fi
native=${1:-"$top/build"}
web=${2:-"$top/build-web"}
rounds=${3:-5}
timer="$native/bench/whorls_drawing_timer"
[ -x "$timer" ] || { echo "bench-web: no $timer (build with -DWHORLS_BUILD_BENCHMARKS=ON)" >&2; exit 1; }
[ -f "$web/whorls-drawing-timer.js" ] || { echo "bench-web: no $web/whorls-drawing-timer.js (scripts/build-web.sh)" >&2; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for _ in $(seq "$rounds"); do
  node "$web/whorls-drawing-timer.js" 12 | sed 's/^/node /' >>"$results"
  "$timer" 12 | sed 's/^/native /' >>"$results"
  if [ "$chromium" = 1 ]; then
    /usr/bin/python3 "$top/bench/web_page_drawing.py" "$web/site" 1 >>"$results"
  fi
done
python3 - "$results" "$web/site" <<'PY'
import gzip, os, statistics, sys
cold, steady, checksums = {}, {}, set()
for line in open(sys.argv[1]):
    who, _, number, ms, _, *checksum = line.split()
    number = int(number.rstrip(":"))
    if checksum:
        checksums.add(checksum[0])
    (cold if number == 1 else steady if number >= 3 else {}).setdefault(who, []).append(float(ms))
if len(checksums) > 1:
    sys.exit("bench-web: the builds drew different pages")
median = {who: statistics.median(v) for who, v in cold.items()}
steady = {who: statistics.median(v) for who, v in steady.items()}
native = steady["native"]
print(f"native portable: {native:.2f} ms a drawing (steady), {median['native']:.2f} ms the first")
print(f"Node:            {steady['node']:.2f} ms steady = {steady['node'] / native:.2f} x native, "
      f"{median['node']:.2f} ms cold = {median['node'] / native:.2f} x")
if "chromium" in median:
    print(f"Chromium page:   {median['chromium']:.2f} ms cold (a fresh load) = "
          f"{median['chromium'] / native:.2f} x native")
site = sys.argv[2]
files = [os.path.join(site, name) for name in sorted(os.listdir(site))]
size = sum(os.path.getsize(f) for f in files if os.path.isfile(f))
packed = sum(len(gzip.compress(open(f, "rb").read(), 9)) for f in files if os.path.isfile(f))
wasm = os.path.join(site, "whorls.wasm")
print(f"site: {size} bytes, {packed} gzipped; whorls.wasm {os.path.getsize(wasm)} bytes, "
      f"{len(gzip.compress(open(wasm, 'rb').read(), 9))} gzipped")
PY
