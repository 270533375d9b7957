#!/usr/bin/env bash
# Cross builds whorls for 64-bit Windows with MinGW-w64 into build-windows/ (or the folder given
# as the first argument; further arguments go to CMake) and makes whorls-windows-x86_64.zip
# there: the programs, stripped, with README.md and the copyright. Installs what it needs
# (scripts/packages/windows.txt) on Debian.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build-windows"}
shift || true
"$top/scripts/setup.sh" windows
cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"

staging="$dir/whorls-windows-x86_64"
rm -rf "$staging" "$dir/whorls-windows-x86_64.zip"
mkdir -p "$staging"
for program in whorls.exe whorls-capture.exe whorls.scr; do
  if [ -f "$dir/$program" ]; then x86_64-w64-mingw32-strip -o "$staging/$program" "$dir/$program"; fi
done
# Text files with CR LF, as every Windows editor shows them.
sed 's/$/\r/' "$top/README.md" >"$staging/README.md"
sed 's/$/\r/' "$top/data/debian/copyright" >"$staging/copyright.txt"
(cd "$dir" && zip -q -r -X whorls-windows-x86_64.zip whorls-windows-x86_64)
echo "$dir/whorls-windows-x86_64.zip"
