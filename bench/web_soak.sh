#!/usr/bin/env bash
# The page left running in Chromium, Firefox ESR and WebKitGTK side by side
# (bench/web_soak.mjs): each browser process's memory growth after ten
# minutes' warm-up, in MB an hour, the JS heaps where the engine tells them,
# and the frames a pass.
# usage: bench/web_soak.sh [--minutes=70] [--warmup=10] [--engines=chromium,firefox,webkit]
#          [--ratio=1] [--samples=FILE]   (an hour after the warm-up by default;
#          needs the web build's prerequisites and tests/web/node_modules: `npm ci` there)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset web >/dev/null && cmake --build --preset web >/dev/null
node bench/web_soak.mjs build/web/site "$@"
