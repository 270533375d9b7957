#!/usr/bin/env bash
# Remakes the icons in data/icons/ from the figure: page 1 of a full run, stretched to 4:3 and
# cropped round the centre. Needs ImageMagick; run by hand after a build, and commit the PNGs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
capture=${1:-"$top/build/whorls-capture"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$capture" --keys '' --max-polls 3100 "$work"
# 6/5 tall pixels first, as on screen. At 256 every dot stays a dot; at 64 the dots are
# averaged, which dims them, so the levels are lifted again.
convert "$work/page1.png" -sample '320x240!' -gravity center -crop 240x240+0+0 +repage \
  -filter point -resize 256x256 -strip "$top/data/icons/whorls-256.png"
convert "$work/page1.png" -sample '320x240!' -gravity center -crop 160x160+0+0 +repage \
  -filter box -resize 64x64 -level 0,50% -strip "$top/data/icons/whorls-64.png"
