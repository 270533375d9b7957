#!/usr/bin/env bash
# Tests the Windows build against the native build (in build/, or the folder given), under wine:
# cross built with MinGW-w64 (scripts/build-windows.sh), with the x87 type and with the portable
# one, its capture tool must write the same traces and pages, byte for byte; whorls.exe on
# redirected input must write its one line as Windows programs do, show the picture in a console
# (in tmux) and end on Esc, and show its window at 4:3 on a virtual X server and end on Enter and
# on the close button. The console parts run with no display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-"$top/build"}
build="$top/build-windows"

missing() {
  local absent=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || absent+=(g++-mingw-w64-x86-64-posix)
  command -v wine >/dev/null || absent+=(wine)
  command -v zip >/dev/null || absent+=(zip)
  echo "${absent[*]}"
}
if [ -n "$(missing)" ]; then
  "$top/scripts/setup.sh" windows || true
  if [ -n "$(missing)" ]; then
    echo "test-windows: SKIPPED: $(missing) cannot be installed here (scripts/packages/windows.txt)"
    exit 0
  fi
fi

"$top/scripts/build-windows.sh" "$build" >/dev/null
cmake -S "$top" -B "$build-soft" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWHORLS_SOFT_EXTENDED=ON >/dev/null
cmake --build "$build-soft" -j "$(nproc)" --target whorls-capture >/dev/null

# A prefix of the build's own, made once (about 10 s) and kept; its server is ended on the way out.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
headless=(env -u DISPLAY -u WAYLAND_DISPLAY)
"${headless[@]}" wineboot -i >/dev/null 2>&1 || true

failed=0
check() {
  if [ "$2" = ok ]; then echo "$1: yes"; else echo "$1: NO ($2)" >&2; failed=1; fi
}

echo "== whorls-capture.exe under wine against the native build (the x87 type)"
"${headless[@]}" bash "$top/scripts/compare-captures.sh" --pgm-pages "$native/whorls-capture" \
  wine "$build/whorls-capture.exe" || failed=1
echo "== whorls-capture.exe under wine against the native build (the portable type)"
"${headless[@]}" bash "$top/scripts/compare-captures.sh" --pgm-pages "$native/whorls-capture" \
  wine "$build-soft/whorls-capture.exe" || failed=1

echo "== the capture's files on Windows"
# Standard input in binary mode: CR LF, Ctrl-Z and NUL are keys like any other byte.
printf 'ab\r\n\032\000cd\r' >"$work/bytes"
"$native/whorls-capture" --pgm-pages "$work/bytes-native" <"$work/bytes"
"${headless[@]}" wine "$build/whorls-capture.exe" --pgm-pages "$work/bytes-windows" <"$work/bytes"
if cmp -s "$work/bytes-native/trace.txt" "$work/bytes-windows/trace.txt"; then
  check "CR LF, Ctrl-Z and NUL on standard input read as the native build reads them" ok
else
  check "CR LF, Ctrl-Z and NUL on standard input read as the native build reads them" "traces differ"
fi
# PNG pages through zlib: the same pixels and palette as the native build's.
"$native/whorls-capture" --keys @playback:esc "$work/native" </dev/null
"${headless[@]}" wine "$build/whorls-capture.exe" --keys @playback:esc "$work/windows" </dev/null
check "PNG pages as the native build's" "$(PYTHONPATH="$top/tests/support" python3 - "$work" <<'EOF'
import sys
from png_files import read_palette_png, read_palette_png_colours
work = sys.argv[1]
for page in range(8):
    a, b = (f"{work}/{side}/page{page}.png" for side in ("native", "windows"))
    if read_palette_png(a) != read_palette_png(b):
        print(f"page{page}.png: other pixels"); break
    if read_palette_png_colours(a)[:16] != read_palette_png_colours(b)[:16]:
        print(f"page{page}.png: another palette"); break
else:
    print("ok")
EOF
)"
# OUTDIR given with '\' and replaced whole by a second run: nothing left beside it.
windowsPath="Z:${work//\//\\}\\again"
"${headless[@]}" wine "$build/whorls-capture.exe" --keys @100:enter "$windowsPath" </dev/null
"${headless[@]}" wine "$build/whorls-capture.exe" --keys @playback:esc "$windowsPath" </dev/null
leftovers=$(find "$work" -maxdepth 1 -name '.again*' | wc -l)
if cmp -s "$work/again/trace.txt" "$work/windows/trace.txt" && [ "$leftovers" -eq 0 ]; then
  check "an OUTDIR given with '\\' replaced whole, nothing left beside it" ok
else
  check "an OUTDIR given with '\\' replaced whole, nothing left beside it" "$leftovers left"
fi
# A link (a reparse point to Windows) is refused, and left as it was.
ln -s "$work/windows" "$work/link"
if "${headless[@]}" wine "$build/whorls-capture.exe" --keys @playback:esc "$work/link" \
  </dev/null 2>"$work/link.err"; then
  check "a link as OUTDIR refused" "it was written"
elif grep -q 'symbolic link' "$work/link.err" && [ -L "$work/link" ]; then
  check "a link as OUTDIR refused" ok
else
  check "a link as OUTDIR refused" "$(cat "$work/link.err")"
fi

echo "== whorls.exe with standard input from NUL"
(cd "$build" && "${headless[@]}" wine cmd /c 'whorls.exe < NUL' >"$work/line") && status=0 || status=$?
if [ "$status" -eq 0 ] && [ "$(od -An -c "$work/line" | tr -d ' ')" = '1\r\n' ]; then
  check "exactly 1 CR LF, and status 0" ok
else
  check "exactly 1 CR LF, and status 0" "status $status, $(od -An -c "$work/line")"
fi

echo "== whorls.exe in the console, in tmux"
# The picture must show (braille dots or half blocks), Esc twice must end it with 0, and the
# console's screen must be back. Wine takes two Escs that arrive together for Alt+Esc, so they
# go one by one; during the drawing an Esc is dropped, so they go until the program ends.
pane() { tmux -L whorls-windows capture-pane -p -t whorls; }
shows() { pane | LC_ALL=C.UTF-8 grep -qP '[\x{2800}-\x{28ff}\x{2580}]'; }
tmux -L whorls-windows new-session -d -s whorls -x 100 -y 40 \
  "cd '$build' && env -u DISPLAY -u WAYLAND_DISPLAY wine whorls.exe; echo \$? >'$work/status'; sleep 600"
trap 'tmux -L whorls-windows kill-server 2>/dev/null || true; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 200); do shows && break; sleep 0.1; done
if shows; then check "the picture shown in the console" ok; else check "the picture shown in the console" "$(pane | head -3)"; fi
title() { tmux -L whorls-windows display -p -t whorls '#{pane_title}'; }
for _ in $(seq 1 100); do title | grep -q 'frame 115 ms' && break; sleep 0.1; done
if title | grep -q 'frame 115 ms'; then
  check "the speed in the console's title" ok
else
  check "the speed in the console's title" "the title is '$(title)'"
fi
# Ctrl-C is a key, not the end: after it the picture goes on changing.
tmux -L whorls-windows send-keys -t whorls C-c
before=$(pane | md5sum)
for _ in $(seq 1 100); do [ "$(pane | md5sum)" != "$before" ] && break; sleep 0.1; done
if [ ! -s "$work/status" ] && [ "$(pane | md5sum)" != "$before" ]; then
  check "Ctrl-C taken as a key, the picture going on" ok
else
  check "Ctrl-C taken as a key, the picture going on" "status $(cat "$work/status" 2>/dev/null)"
fi
for _ in $(seq 1 100); do
  [ -s "$work/status" ] && break
  tmux -L whorls-windows send-keys -t whorls Escape
  sleep 0.1
done
if [ "$(cat "$work/status" 2>/dev/null)" = 0 ] && ! shows && ! title | grep -q whorls; then
  check "Esc twice ends it with 0, the console put back" ok
else
  check "Esc twice ends it with 0, the console put back" \
    "status $(cat "$work/status" 2>/dev/null), title '$(title)'"
fi
tmux -L whorls-windows kill-server 2>/dev/null || true

echo "== Ctrl-C in the console during a capture"
# A run paced to last long, into an OUTDIR that exists: once its temporary folder is there,
# Ctrl-C must end it with STATUS_CONTROL_C_EXIT (whose low byte wine gives) and leave nothing
# but the old OUTDIR as it was.
mkdir "$work/interrupted"
(cd "$work/interrupted" && "${headless[@]}" wine "$build/whorls-capture.exe" --keys @100:enter out \
  </dev/null && cp out/trace.txt ../trace-before)
tmux -L whorls-windows new-session -d -s capture -x 80 -y 24 \
  "cd '$work/interrupted' && WHORLS_DRAWING_SECONDS=600 env -u DISPLAY -u WAYLAND_DISPLAY wine '$build/whorls-capture.exe' --keys @playback:esc out; echo \$? >'$work/capture-status'; sleep 600"
temporaries() { find "$work/interrupted" -mindepth 1 -maxdepth 1 -name '.out.*' | wc -l; }
for _ in $(seq 1 200); do [ "$(temporaries)" -gt 0 ] && break; sleep 0.1; done
tmux -L whorls-windows send-keys -t capture C-c
for _ in $(seq 1 200); do [ -s "$work/capture-status" ] && break; sleep 0.1; done
status=$(cat "$work/capture-status" 2>/dev/null || echo none)
if [ "$status" = 58 ] && [ "$(temporaries)" -eq 0 ] &&
  cmp -s "$work/trace-before" "$work/interrupted/out/trace.txt"; then
  check "Ctrl-C ends it, leaving nothing behind and OUTDIR as it was" ok
else
  check "Ctrl-C ends it, leaving nothing behind and OUTDIR as it was" \
    "status $status, $(temporaries) temporaries left"
fi
tmux -L whorls-windows kill-server 2>/dev/null || true

echo "== whorls.exe's window under wine, on a virtual X server"
# The server that ran the console parts had no display, and would make no window.
wineserver -k 2>/dev/null || true
python3 "$top/tests/window/windows_window_test.py" "$build/whorls.exe" "$build/whorls.scr" \
  "$build/whorls-preview-host.exe" "$native/whorls-capture" ||
  failed=1

exit "$failed"
