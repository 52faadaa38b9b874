#!/usr/bin/env bash
# Builds the web site and serves it on http://127.0.0.1:8080/ with the
# headers its worker needs. usage: web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh web
cmake --preset web >/dev/null
cmake --build --preset web
exec python3 scripts/serve_site.py build/web/site "${1:-8080}"
