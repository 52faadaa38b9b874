#!/usr/bin/env bash
# Builds every configuration and runs every test: the stages below, in this
# order, each opening with its "=== NAME" line. Every check is a CTest test
# of some build tree's, under a label (`ctest -N -L LABEL` lists them). The
# tests that need a display start their own Xvfb (and window manager); none
# needs $DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { echo "=== $1 ($(date +%T))"; }

jobs=$(nproc)
# Each X11 and Wayland test has a server of its own, so they run side by
# side; most of their time they wait for the program's next tick, so even a
# small machine runs eight at once. A wine test counts as two (its
# PROCESSORS). The browsers' tests, which also count as two and keep their
# cores busy, run by the machine's own count (four at least).
test_jobs=$((jobs < 8 ? 8 : jobs))
web_jobs=$((jobs < 4 ? 4 : jobs))
# usage: configure_and_test PRESET LABEL_REGEX TARGETS [cmake args...]
# TARGETS: "all", or the targets to build (the tests of other labels are then
# not built, and not run). CTest runs test_jobs at once, and leaves out the
# tests whose names match `exclude` where it is set.
configure_and_test() {
  local preset=$1 labels=$2 targets=$3; shift 3
  stage "$preset"
  cmake --preset "$preset" -DLORVENTI_WERROR=ON "$@" >/dev/null
  # shellcheck disable=SC2086  # the target list is words
  cmake --build --preset "$preset" --target $targets
  ctest --preset "$preset" -j "$test_jobs" -L "$labels" ${exclude:+-E "$exclude"}
}
exe="$PWD/build/mingw/window/lorventi.exe"
digest="$PWD/build/mingw/tools/digest/lorventi-digest.exe"
# What the debug and clang trees build: the unit tests, and what the install
# test installs (the programs, their documents and catalogues) and searches
# with.
unit="lorventi lorventi-saver lorventi_package_docs lorventi_translations lorventi-desktop-search
  lorventi-sky-tests lorventi-window-tests lorventi-icon-tests lorventi-saver-tests
  lorventi-windows-args-tests lorventi-wayland-buffers-tests lorventi-event-loop-tests"

stage install
bash scripts/install-deps.sh test

# Each tool the tests rely on runs, or it stops here saying which and why.
stage tools
bash scripts/check-tools.sh
unset DISPLAY
# Nor a Wayland session's compositor: the program would pick it over X11.
unset WAYLAND_DISPLAY WAYLAND_SOCKET

# The Windows build first: the release build's tests check it from outside
# and run it under wine.
stage mingw
cmake --preset mingw -DLORVENTI_WERROR=ON >/dev/null
cmake --build --preset mingw

# Everything, optimised.
configure_and_test release 'unit|x11|win32|wayland' all -DLORVENTI_WIN32_EXE="$exe" \
  -DLORVENTI_WIN32_DIGEST="$digest"

# The .deb built, judged, installed, run and removed; the Windows zip and
# setup program's files (tests/packaging). One at a time: the .deb is the
# system's package while it runs.
stage packages
ctest --preset release -L package

# The arm64 and armhf builds, under qemu-user: their digest, the release
# build's X11 and Wayland tests on their programs, their packages
# (scripts/arm-test.sh).
stage arm
ctest --preset release -L arm

# The web build against this machine's skies, in real browsers (Chromium and
# Firefox through puppeteer-core at the version package-lock.json pins, which
# fetches no browser of its own; WebKitGTK through WebKitWebDriver), and its
# site and zip against the build's list of its files.
stage web
web_start=$(date +%s)
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
test_jobs=$web_jobs configure_and_test web web "all web-zip" \
  -DLORVENTI_SKY_PICTURE="$PWD/build/release/tools/sky-picture" \
  -DLORVENTI_NATIVE_DIGEST="$PWD/build/release/tools/digest/lorventi-digest"
echo "web stage: $(($(date +%s) - web_start)) s"

# The release files, from the trees above (release, mingw, web, arm64,
# armhf), and again from a fresh clone elsewhere, later, under another time
# zone, locale and umask: byte for byte the same.
stage reproducible
bash scripts/reproducible-test.sh

stage lint
bash scripts/lint.sh build/release build/web

# Under the sanitizers the window-manager rows run with no manager, under
# openbox (stacking) and under i3 (tiling): the program's own code is the same
# under the others, and the release build has run them all.
exclude='[/_](xfwm4|awesome|mutter|kwin_x11|fvwm)([ _]|$)' \
  configure_and_test asan 'unit|x11|wayland' all -DLORVENTI_BENCH=OFF
# The skies must come out the same from both compilers, optimised or not:
# the unit tests, and what the install test installs; and the event loop
# keeps its ticks with either.
configure_and_test debug unit "$unit" -DLORVENTI_BENCH=OFF
configure_and_test clang-release unit "$unit" -DLORVENTI_BENCH=OFF
configure_and_test clang-debug unit "$unit" -DLORVENTI_BENCH=OFF
echo "all tests passed ($(date +%T))"
