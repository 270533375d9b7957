#!/usr/bin/env bash
# Makes the README's still pictures from a capture of the whole figure:
#   docs/figure.png  - page 1 of the playback at 4:3 (each pixel 6/5 as tall as wide), 2x
#   docs/pages.png   - the six playback pages side by side
# Needs ImageMagick (convert, montage) and a build of whorls-capture in build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
capture="$top/build/whorls-capture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$capture" --keys '@playback:esc' "$work/pages"
convert "$work/pages/page1.png" -filter point -resize 640x480! "$top/docs/figure.png"
for k in 1 2 3 4 5 6; do
  convert "$work/pages/page$k.png" -filter point -resize 320x240! "$work/p$k.png"
done
montage "$work"/p{1,2,3,4,5,6}.png -tile 3x2 -geometry +6+6 -background '#202020' "$top/docs/pages.png"
