#!/usr/bin/env bash
# Installs on Debian what whorls needs and is not installed yet.
#   setup.sh run    what building and running it needs (scripts/packages/run.txt)
#   setup.sh web    that and the browser version (scripts/packages/web.txt)
#   setup.sh web-tests  that and the browser version's test (scripts/packages/web-tests.txt)
#   setup.sh windows  that and the Windows cross build (scripts/packages/windows.txt)
#   setup.sh        that and everything the tests need (every scripts/packages/*.txt)
#   setup.sh --missing [WHAT]  installs nothing: prints those not installed yet, on one line
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

say_only=false
if [ "${1:-}" = --missing ]; then
  say_only=true
  shift
fi
lists=("$here"/packages/*.txt)
case "${1:-test}" in
  run) lists=("$here/packages/run.txt") ;;
  web) lists=("$here/packages/run.txt" "$here/packages/web.txt") ;;
  web-tests)
    lists=("$here/packages/run.txt" "$here/packages/web.txt" "$here/packages/web-tests.txt") ;;
  windows) lists=("$here/packages/run.txt" "$here/packages/windows.txt") ;;
esac
mapfile -t wanted < <(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if $say_only; then
  echo "${missing[*]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Packages named name:arch are another architecture's (for a cross build): dpkg must know it.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo[@]}" dpkg --add-architecture "$arch"
done
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
