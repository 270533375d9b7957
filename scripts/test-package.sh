#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, runs what it installed, and removes it
# again. Needs root (or sudo). Usage: scripts/test-package.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build"}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
fail() {
  echo "test-package: $*" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' whorls 2>/dev/null | grep -q 'install ok installed'; then
  fail "a whorls package is installed already; remove it first (apt-get remove whorls)"
fi

"$top/scripts/build.sh" "$dir"
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/packages/whorls_*.deb)
[ "$(echo "$deb" | wc -l)" -eq 1 ] || fail "expected one package, found: $deb"

# Every shared library a binary needs must come from a package that the .deb depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for binary in "$dir/whorls" "$dir/whorls-capture"; do
  for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The copy the loader really uses; with a merged /usr, dpkg may know it under either root.
    path=$(ldd "$binary" | awk -v lib="$library" '$1 == lib { print $3 }')
    [ -n "$path" ] || fail "$(basename "$binary") needs $library, which the loader does not find"
    owner=
    for candidate in "$path" "${path#/usr}" "/usr${path}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no package provides $path, needed by $(basename "$binary")"
    echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$owner" ||
      fail "$(basename "$binary") needs $library from $owner, which the package does not depend on"
  done
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y whorls >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cp "$deb" "$work/"
chmod 755 "$work"
chmod 644 "$work/$(basename "$deb")"
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
  "$work/$(basename "$deb")" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "apt-get install failed"
}

# The installed program, with no terminal: it prints its line and the end of its input ends it.
/usr/bin/whorls </dev/null >"$work/out" 2>"$work/err" || fail "whorls < /dev/null exited with $?"
printf '1\r\n' | cmp -s - "$work/out" || fail "whorls printed $(od -c "$work/out" | head -n 2)"
[ ! -s "$work/err" ] || fail "whorls wrote to standard error: $(cat "$work/err")"

/usr/bin/whorls-capture --keys '' --max-polls 3100 --gif "$work/playback.gif" "$work/capture" \
  </dev/null || fail "whorls-capture failed"
for page in 0 1 2 3 4 5 6 7; do
  [ -s "$work/capture/page$page.png" ] || fail "whorls-capture wrote no page$page.png"
done
[ "$(head -c 6 "$work/playback.gif")" = GIF89a ] || fail "whorls-capture wrote no GIF"

for page in whorls whorls-capture; do
  man -w "$page" >/dev/null 2>&1 || fail "man finds no page for $page"
done
[ -f /usr/share/applications/whorls.desktop ] || fail "no desktop entry installed"
desktop-file-validate /usr/share/applications/whorls.desktop || fail "installed desktop entry is invalid"
for size in 64 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/whorls.png" ] || fail "no $size px icon"
done

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y whorls >/dev/null 2>&1 ||
  fail "apt-get remove whorls failed"
installed=0
[ ! -e /usr/bin/whorls ] || fail "/usr/bin/whorls is still there after the removal"
echo "test-package: $(basename "$deb") installs, runs and is removed cleanly"
