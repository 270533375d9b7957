#!/usr/bin/env bash
# Checks that a whorls-capture tool draws the whole figure exactly as recorded in
# tests/golden/whole-figure.sha256: its run with --keys '@playback:esc' (the figure drawn to
# the end, then Esc at the first poll of the playback) must give the recorded SHA-256 of
# trace.txt and of each page's picture. Comparing one build with another cannot catch a change
# that both share; this can.
#
# The pages are hashed as pictures, not as files: each PNG is decoded and its pixels hashed as a
# binary PPM ("P6\n320 200\n255\n" and the red, green and blue of every pixel, row by row; the
# same bytes as `pngtopnm pageN.png`). The PNG bytes are stable from run to run and between the
# builds of one machine, but they are zlib's deflate stream under libpng's choice of filters and
# compression level: another zlib (a newer release, zlib-ng, a SIMD-tuned fork on aarch64) or
# libpng may compress the same page into other bytes, and that must not fail this test. The
# trace is whorls-capture's own text, so it is hashed as it is.
#
#   check-golden.sh [--update] [EMULATOR [ITS ARGUMENTS...]] TOOL
#
# --update writes the values of TOOL's run into the file instead: for a change of the figure
# made on purpose, committed together with that change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
golden="$top/tests/golden/whole-figure.sha256"
python=${PYTHON:-python3}
update=0
if [ "${1:-}" = --update ]; then
  update=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: check-golden.sh [--update] [EMULATOR [ITS ARGUMENTS...]] TOOL" >&2
  exit 2
fi
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${tool[@]}" --keys '@playback:esc' "$work/capture" </dev/null

# One line per file, in sha256sum's form: the digest, two spaces, the file's name.
digests() {
  (cd "$work/capture" && sha256sum trace.txt)
  PYTHONPATH="$top/tests/support" "$python" - "$work/capture" <<'EOF'
import hashlib, os, sys
import png_files
for page in range(8):
    name = "page%d.png" % page
    ppm = png_files.palette_png_as_ppm(os.path.join(sys.argv[1], name))
    print(hashlib.sha256(ppm).hexdigest() + "  " + name)
EOF
}
digests >"$work/actual"

if [ "$update" -eq 1 ]; then
  {
    echo "# whorls-capture --keys '@playback:esc' OUTDIR: SHA-256 of trace.txt as written, and of"
    echo "# each page's pixels as a binary PPM (pngtopnm pageN.png | sha256sum). Checked, and"
    echo "# written with --update, by scripts/check-golden.sh."
    cat "$work/actual"
  } >"$golden"
  echo "check-golden: wrote $golden"
  exit 0
fi

if ! expected=$(grep -v '^#' "$golden"); then
  echo "check-golden: no values in $golden" >&2
  exit 1
fi
if ! diff -u <(echo "$expected") "$work/actual" >"$work/diff"; then
  echo "check-golden: the whole figure is not the recorded one (- recorded, + this build):" >&2
  grep '^[-+][0-9a-f]' "$work/diff" >&2
  exit 1
fi
echo "check-golden: trace.txt ($(wc -l <"$work/capture/trace.txt") lines) and the eight pages are the recorded ones"
