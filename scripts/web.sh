#!/usr/bin/env bash
# Builds the browser version and serves it on this machine only:
#   scripts/web.sh [PORT]      (default 8000), then open the address it prints.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8000}
"$top/scripts/setup.sh" web
"$top/scripts/build-web.sh" "$top/build-web"
echo "whorls: http://127.0.0.1:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$top/build-web/site" "$port"
