#!/usr/bin/env bash
# Checks the files that are installed beside the binaries: the man pages render without a
# single warning, the desktop entry is valid and starts whorls in a terminal, the icons are
# PNGs of their sizes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
problem() {
  echo "check-install-files: $*" >&2
  status=1
}

for page in "$top/docs/whorls.6" "$top/docs/whorls-capture.1"; do
  # groff reports warnings but still exits 0: any word on standard error is a failure.
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || problem "$page: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [ -z "$rendered" ] || problem "$page: man -l: $rendered"
done
for section in KEYS SCREENS "EXIT STATUS" FILES OPTIONS; do
  MANWIDTH=80 man -l "$top/docs/whorls.6" 2>/dev/null | grep -qx "$section" ||
    problem "whorls.6 has no section $section"
done

desktop="$top/data/whorls.desktop"
desktop-file-validate "$desktop" || problem "$desktop is not valid"
grep -qx 'Terminal=true' "$desktop" || problem "$desktop does not start whorls in a terminal"
grep -qx 'Exec=whorls' "$desktop" || problem "$desktop does not start whorls"
grep -qx 'Icon=whorls' "$desktop" || problem "$desktop does not name the whorls icon"

for size in 64 256; do
  icon="$top/data/icons/whorls-$size.png"
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || problem "$icon is not a $size x $size PNG"
done
exit $status
