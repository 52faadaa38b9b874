#!/usr/bin/env bash
# Builds every configuration and runs every test. The tests that need a
# display start their own Xvfb (and window manager); none needs $DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
unset DISPLAY

jobs=$(nproc)
configure_and_test() {
  local preset=$1; shift
  echo "=== $preset"
  cmake --preset "$preset" -DLORVENTI_WERROR=ON "$@" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs"
}

# The skies must come out the same from both compilers, optimised or not.
configure_and_test release
configure_and_test debug -DLORVENTI_BENCH=OFF
configure_and_test clang-release -DLORVENTI_BENCH=OFF
configure_and_test clang-debug -DLORVENTI_BENCH=OFF
configure_and_test asan -DLORVENTI_BENCH=OFF
echo "all tests passed"
