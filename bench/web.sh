#!/usr/bin/env bash
# The web figures beside the native ones, in one run: the native pass and
# pause (lorventi-bench, release build), then bench/web.mjs in Chromium,
# Firefox ESR and WebKitGTK, then the site's size.
# usage: bench/web.sh   (needs the release and web builds' prerequisites,
# and tests/web/node_modules: `npm ci` there)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null && cmake --build --preset release --target lorventi-bench >/dev/null
cmake --preset web >/dev/null && cmake --build --preset web >/dev/null
echo "native (release build, in-memory backend at 1920x1080):"
build/release/bench/lorventi-bench --benchmark_filter='pass/with_pause|pause/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ {print "  " $1 ": " $2 " " $3}'
node bench/web.mjs build/web/site build/web/bench/web/lorventi-pause-wasm.wasm
echo "site:"
for f in build/web/site/*; do
  printf '  %-20s %8d bytes, %7d gzipped\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(gzip -9 -c "$f" | wc -c)"
done
printf '  %-20s %8d bytes, %7d gzipped\n' "all" "$(cat build/web/site/* | wc -c)" \
  "$(for f in build/web/site/*; do gzip -9 -c "$f"; done | wc -c)"
