#!/usr/bin/env bash
# Checks the files that are installed beside the binaries: the man pages render without a
# single warning, the screensaver's settings file is well-formed XML, the desktop entry is valid
# and starts whorls without a terminal, the icons are PNGs of their sizes and, given a build's
# whorls-capture, what scripts/make-icons.sh makes of the figure it draws (and so is the
# window's compiled-in icon).
#   scripts/check-install-files.sh [[EMULATOR [ITS ARGUMENTS...]] WHORLS_CAPTURE]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
capture=("$@")
status=0
problem() {
  echo "check-install-files: $*" >&2
  status=1
}

for page in "$top/docs/whorls.6" "$top/docs/whorls-saver.6" "$top/docs/whorls-capture.1"; do
  # groff reports warnings but still exits 0: any word on standard error is a failure.
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || problem "$page: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  [ -z "$rendered" ] || problem "$page: man -l: $rendered"
done
for section in KEYS SCREENS ENVIRONMENT SIGNALS "EXIT STATUS" FILES OPTIONS; do
  MANWIDTH=80 man -l "$top/docs/whorls.6" 2>/dev/null | grep -qx "$section" ||
    problem "whorls.6 has no section $section"
done

# The screensaver's settings: well-formed, since the settings dialog drops a file it cannot parse.
xmllint --noout "$top/data/whorls-saver.xml" || problem "data/whorls-saver.xml is not well-formed"

desktop="$top/data/whorls.desktop"
desktop-file-validate "$desktop" || problem "$desktop is not valid"
grep -qx 'Terminal=false' "$desktop" || problem "$desktop opens a terminal the window does not need"
grep -qx 'Exec=env WHORLS_CONSOLE=window whorls' "$desktop" || problem "$desktop does not start whorls with the window as its console"
grep -qx 'Icon=whorls' "$desktop" || problem "$desktop does not name the whorls icon"

for size in 16 32 48 64 128 192 256 512; do
  icon="$top/data/icons/whorls-$size.png"
  file -b "$icon" | grep -q "^PNG image data, $size x $size," || problem "$icon is not a $size x $size PNG"
done
if [ ${#capture[@]} -gt 0 ]; then
  "$top/scripts/make-icons.sh" --check "${capture[@]}" || problem "the icons are stale: run scripts/make-icons.sh"
fi
exit $status
