#!/usr/bin/env bash
# Builds the program and runs it on the current X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target lorventi
exec build/release/window/lorventi
