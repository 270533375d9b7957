#!/usr/bin/env bash
# Remakes the icons in data/icons/ and the window's own icon (src/platform/window/WindowIcon.h)
# from the figure, as scripts/make-icons.py describes; with --check, only says whether the
# committed ones are what it would make. Needs python3 and a build's whorls-capture (a cross
# build's under its emulator, the WebAssembly one under node).
#   scripts/make-icons.sh [--check] [[EMULATOR [ITS ARGUMENTS...]] WHORLS_CAPTURE]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=()
if [ "${1:-}" = --check ]; then
  check=(--check)
  shift
fi
capture=("$@")
[ ${#capture[@]} -gt 0 ] || capture=("$top/build/whorls-capture")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${capture[@]}" --keys '@playback:esc' "$work" </dev/null >/dev/null
python3 "$top/scripts/make-icons.py" "${check[@]}" "$work"
