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

# Every shared library a binary needs must come from a package that the .deb names: the
# programs' from Depends, the window module's from Depends or Recommends. Depends must not
# name SDL2, which only the module needs.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
echo "Depends: $depends"
echo "Recommends: $recommends"
names() { tr ',' '\n' | sed 's/^ *//; s/[ (].*//; /^$/d'; }
if names <<<"$depends" | grep -i sdl >/dev/null; then
  fail "Depends names SDL2, which only the window module needs"
fi
check_libraries() {
  local binary=$1 allowed=$2 library path owner candidate
  for library in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # The copy the loader really uses; with a merged /usr, dpkg may know it under either root.
    path=$(ldd "$binary" | awk -v lib="$library" '$1 == lib { print $3 }')
    [ -n "$path" ] || fail "$(basename "$binary") needs $library, which the loader does not find"
    owner=
    for candidate in "$path" "${path#/usr}" "/usr${path}"; do
      owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || fail "no package provides $path, needed by $(basename "$binary")"
    names <<<"$allowed" | grep -x "$owner" >/dev/null ||
      fail "$(basename "$binary") needs $library from $owner, which the package does not name"
  done
}
check_libraries "$dir/whorls" "$depends"
check_libraries "$dir/whorls-capture" "$depends"
if [ -e "$dir/whorls-saver" ]; then
  # The screensaver draws through the window module as the program does: it links no SDL2.
  check_libraries "$dir/whorls-saver" "$depends"
  for path in ./usr/libexec/xscreensaver/whorls-saver \
    ./usr/share/xscreensaver/config/whorls-saver.xml ./usr/share/man/man6/whorls-saver.6.gz; do
    grep -x "$path" <<<"$contents" >/dev/null || fail "the package has no $path"
  done
  names <<<"$(dpkg-deb -f "$deb" Suggests)" | grep -x xscreensaver >/dev/null ||
    fail "Suggests does not name xscreensaver"
fi
if [ -e "$dir/whorls-window.so" ]; then
  grep -x ./usr/lib/whorls/whorls-window.so <<<"$contents" >/dev/null ||
    fail "the window module is not in the package"
  names <<<"$recommends" | grep -x libsdl2-2.0-0 >/dev/null ||
    fail "Recommends does not name libsdl2-2.0-0"
  check_libraries "$dir/whorls-window.so" "$depends, $recommends"
fi

# What Debian asks of every package: a machine-readable copyright file, the changelog, and man
# pages and changelog compressed by gzip -9n (maximum compression, no name, no time: the same
# bytes from every build).
for path in ./usr/share/doc/whorls/copyright ./usr/share/doc/whorls/changelog.gz \
  ./usr/share/man/man6/whorls.6.gz ./usr/share/man/man1/whorls-capture.1.gz \
  ./usr/share/lintian/overrides/whorls; do
  grep -x "$path" <<<"$contents" >/dev/null || fail "the package has no $path"
done

work=$(mktemp -d)
installed=0
module=/usr/lib/whorls/whorls-window.so
module_aside=
cleanup() {
  if [ -n "$module_aside" ]; then
    "${sudo[@]}" mv "$module_aside" "$module" || true
  fi
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y whorls >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

dpkg-deb -x "$deb" "$work/root"
head -n 1 "$work/root/usr/share/doc/whorls/copyright" |
  grep -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' >/dev/null ||
  fail "the copyright file is not in the machine-readable format"
for file in $(cd "$work/root" && find . -name '*.gz'); do
  header=$(od -An -tu1 -N10 "$work/root/$file" | tr -s ' ' | sed 's/^ //')
  [ "$header" = "31 139 8 0 0 0 0 0 2 3" ] ||
    fail "$file is not compressed by gzip -9n (its header is $header)"
done

# lintian: no error or warning but those overridden, each with its reason in
# data/debian/lintian-overrides, and no override that nothing needs any more.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
lint_status=0
lint=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || lint_status=$?
lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
[ -z "$lint" ] || echo "$lint"
[ "$lint_status" -eq 0 ] || fail "lintian finds errors or warnings in $(basename "$deb")"
if grep -E 'unused-override|mismatched-override' <<<"$lint" >/dev/null; then
  fail "an override in data/debian/lintian-overrides is no longer needed or no longer matches"
fi

sdl_installed() {
  dpkg-query -W -f='${Status}' libsdl2-2.0-0 2>/dev/null | grep 'install ok installed' >/dev/null
}
sdl_before=no
sdl_installed && sdl_before=yes
cp "$deb" "$work/"
chmod 755 "$work"
chmod 644 "$work/$(basename "$deb")"
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
  "$work/$(basename "$deb")" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "apt-get install failed"
}
if [ "$sdl_before" = no ] && sdl_installed; then
  fail "installing the package without its recommendations installed SDL2"
fi

# A program that never names a display server never loads the module, and so links nothing of
# SDL2 and what it brings.
window_or_sound='sdl|libx11|libxcb|libxext|wayland|decor|asound|pulse|pipewire|jack|sndio|dbus'
if ldd /usr/bin/whorls | grep -Ei "$window_or_sound"; then
  fail "/usr/bin/whorls links a library of the window or of sound"
fi

# The installed program, with no terminal: it prints its line and the end of its input ends it.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u WHORLS_CONSOLE)
"${no_display[@]}" /usr/bin/whorls </dev/null >"$work/out" 2>"$work/err" ||
  fail "whorls < /dev/null exited with $?"
printf '1\r\n' | cmp -s - "$work/out" || fail "whorls printed $(od -c "$work/out" | head -n 2)"
[ ! -s "$work/err" ] || fail "whorls wrote to standard error: $(cat "$work/err")"

# A display number that no server holds (tests elsewhere may run one on :99 meanwhile).
absent=99
while [ -e "/tmp/.X11-unix/X$absent" ] || [ -e "/tmp/.X$absent-lock" ]; do absent=$((absent + 1)); done

# A display server named that is not there, with and without SDL2: one line on standard
# error says there is no window and why, and the program runs on off-screen as before. The
# machine that builds has SDL2, so there its absence is played by taking the module away, which
# the program meets the same way: the module cannot be loaded.
run_on_absent_display() {
  "${no_display[@]}" DISPLAY=":$absent" /usr/bin/whorls </dev/null >"$work/out" 2>"$work/err" ||
    fail "DISPLAY=:$absent whorls < /dev/null exited with $?"
  printf '1\r\n' | cmp -s - "$work/out" ||
    fail "DISPLAY=:$absent whorls printed $(od -c "$work/out" | head -n 2)"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -x 'whorls: no window (.*)' "$work/err" >/dev/null ||
    fail "DISPLAY=:$absent whorls should say in one line that there is no window: $(cat "$work/err")"
}
# The screensaver, on a display that is not there: one line, and status 1.
saver=/usr/libexec/xscreensaver/whorls-saver
saver_on_absent_display() {
  local status=0
  # (Bounded: were a display there after all, the screensaver would draw on it for ever.)
  timeout 20 "${no_display[@]}" DISPLAY=":$absent" "$saver" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" -eq "$1" ] || fail "DISPLAY=:$absent whorls-saver exited with $status, not $1"
  [ ! -s "$work/out" ] || fail "whorls-saver wrote to standard output: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" -eq 1 ] ||
    fail "DISPLAY=:$absent whorls-saver should say in one line why it cannot draw: $(cat "$work/err")"
}
if [ -e "$module" ]; then
  if sdl_installed; then
    run_on_absent_display
    # The module was found where it is installed, and loaded: SDL2 itself found no display.
    if grep 'module cannot be loaded' "$work/err" >/dev/null; then
      fail "the installed program does not load its installed module: $(cat "$work/err")"
    fi
    if [ -e "$saver" ]; then
      saver_on_absent_display 1
      # The installed module was found and loaded: SDL2 itself found no display.
      if grep 'module cannot be loaded' "$work/err" >/dev/null; then
        fail "the installed whorls-saver does not load the installed module: $(cat "$work/err")"
      fi
    fi
    "${sudo[@]}" mv "$module" "$work/whorls-window.so"
    module_aside=$work/whorls-window.so
  fi
  run_on_absent_display
  grep 'module cannot be loaded' "$work/err" >/dev/null ||
    fail "without SDL2, whorls should say that the module cannot be loaded: $(cat "$work/err")"
  echo "without SDL2: $(cat "$work/err")"
  if [ -e "$saver" ]; then
    saver_on_absent_display 1
    grep -x 'whorls-saver: the window module cannot be loaded: .*' "$work/err" >/dev/null ||
      fail "without SDL2, whorls-saver should say that the module cannot be loaded: $(cat "$work/err")"
  fi
  if [ -n "$module_aside" ]; then
    "${sudo[@]}" mv "$module_aside" "$module"
    module_aside=
  fi
fi

/usr/bin/whorls-capture --keys '@playback:esc' --gif "$work/playback.gif" "$work/capture" \
  </dev/null || fail "whorls-capture failed"
for page in 0 1 2 3 4 5 6 7; do
  [ -s "$work/capture/page$page.png" ] || fail "whorls-capture wrote no page$page.png"
done
[ "$(head -c 6 "$work/playback.gif")" = GIF89a ] || fail "whorls-capture wrote no GIF"

for page in whorls whorls-capture whorls-saver; do
  man -w "$page" >/dev/null 2>&1 || fail "man finds no page for $page"
done
[ -f /usr/share/applications/whorls.desktop ] || fail "no desktop entry installed"
desktop-file-validate /usr/share/applications/whorls.desktop || fail "installed desktop entry is invalid"
for size in 16 32 48 64 128 192 256 512; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/whorls.png" ] || fail "no $size px icon"
done

DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y whorls >/dev/null 2>&1 ||
  fail "apt-get remove whorls failed"
installed=0
[ ! -e /usr/bin/whorls ] || fail "/usr/bin/whorls is still there after the removal"
echo "test-package: $(basename "$deb") installs, runs and is removed cleanly"
