#!/usr/bin/env bash
# Builds every configuration and runs every test. The tests that need a
# display start their own Xvfb (and window manager); none needs $DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "=== install ($(date +%T))"
bash scripts/install-deps.sh test
# Each tool the tests rely on runs, or it stops here saying which and why.
echo "=== tools ($(date +%T))"
bash scripts/check-tools.sh
unset DISPLAY
# Nor a Wayland session's compositor: the program would pick it over X11.
unset WAYLAND_DISPLAY WAYLAND_SOCKET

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
  echo "=== $preset ($(date +%T))"
  cmake --preset "$preset" -DLORVENTI_WERROR=ON "$@" >/dev/null
  # shellcheck disable=SC2086  # the target list is words
  cmake --build --preset "$preset" --target $targets
  ctest --preset "$preset" -j "$test_jobs" -L "$labels" ${exclude:+-E "$exclude"}
}

# The Windows build first: the release build's tests check it from outside
# and run it under wine.
echo "=== mingw ($(date +%T))"
cmake --preset mingw -DLORVENTI_WERROR=ON >/dev/null
cmake --build --preset mingw
# The release files are named for the version the build was configured with
# (a build folder may still hold an older version's).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/mingw/CMakeCache.txt)
exe="$PWD/build/mingw/window/lorventi.exe"
digest="$PWD/build/mingw/tools/digest/lorventi-digest.exe"

# Everything, optimised, and under the sanitizers.
configure_and_test release 'unit|x11|win32|wayland' all -DLORVENTI_WIN32_EXE="$exe" \
  -DLORVENTI_WIN32_DIGEST="$digest"

echo "=== packages ($(date +%T))"
bash scripts/package-test.sh build/release
(cd build/mingw && rm -f lorventi-*.zip && cpack >/dev/null)
zip=build/mingw/lorventi-$version-windows-x64.zip
[ "$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')" = "LICENSE lorventi.exe " ] || { echo "FAIL: $zip holds the wrong files" >&2; exit 1; }
echo "$zip: lorventi.exe and LICENSE"
# The setup program (built with the mingw build): what it holds but NSIS's
# own plug-ins, which it unpacks for itself and removes.
setup=build/mingw/lorventi-$version-setup.exe
want="LICENSE lorventi.exe uninstall.exe "
if grep -qx lorventi.scr build/mingw/lorventi-setup.files; then want="LICENSE lorventi.exe lorventi.scr uninstall.exe "; fi
# (Each file as it is installed: the setup writes them into a work folder
# first, which 7-Zip shows as NSIS's variable, $_N_/.)
held=$(7z l -slt "$setup" | sed -n '/^----------/,$s/^Path = //p' | grep -v '^\$PLUGINSDIR/' |
  sed 's|^\$_[0-9]*_/||' | sort | tr '\n' ' ')
[ "$held" = "$want" ] || { echo "FAIL: $setup holds $held" >&2; exit 1; }
echo "$setup: $want($(stat -c %s "$setup") bytes)"
# The arm64 and armhf builds, under qemu-user: their digest, the release
# build's X11 and Wayland tests on their programs, their packages.
echo "=== arm ($(date +%T))"
bash scripts/arm-test.sh build/release
# The web build against this machine's skies, in real browsers (Chromium and
# Firefox through puppeteer-core at the version package-lock.json pins, which
# fetches no browser of its own; WebKitGTK through WebKitWebDriver).
echo "=== web ($(date +%T))"
web_start=$(date +%s)
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
test_jobs=$web_jobs configure_and_test web web all -DLORVENTI_SKY_PICTURE="$PWD/build/release/tools/sky-picture" \
  -DLORVENTI_NATIVE_DIGEST="$PWD/build/release/tools/digest/lorventi-digest"
# The site's files as the build lists them (build/web/site-files.txt).
site="$(LC_ALL=C sort build/web/site-files.txt | tr '\n' ' ')"
[ "$(LC_ALL=C ls build/web/site | tr '\n' ' ')" = "$site" ] || { echo "FAIL: build/web/site holds other files" >&2; exit 1; }
cmake --build --preset web --target web-zip >/dev/null
zip=build/web/lorventi-$version-web.zip
[ "$(cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')" = "$site" ] || { echo "FAIL: $zip holds the wrong files" >&2; exit 1; }
echo "$zip: $site"
echo "web stage: $(($(date +%s) - web_start)) s"

# The release files, from the trees above (release, mingw, web, arm64,
# armhf), and again from a fresh clone elsewhere, later, under another time
# zone, locale and umask: byte for byte the same.
echo "=== reproducible ($(date +%T))"
bash scripts/reproducible-test.sh

echo "=== lint ($(date +%T))"
bash scripts/lint.sh build/release build/web

# Under the sanitizers the window-manager rows run with no manager, under
# openbox (stacking) and under i3 (tiling): the program's own code is the same
# under the others, and the release build has run them all.
exclude='[/_](xfwm4|awesome|mutter|kwin_x11|fvwm)([ _]|$)' \
  configure_and_test asan 'unit|x11|wayland' all -DLORVENTI_BENCH=OFF
# The skies must come out the same from both compilers, optimised or not:
# the unit tests, and what the install test installs; and the event loop
# keeps its ticks with either.
unit="lorventi lorventi-saver lorventi_package_docs lorventi_translations lorventi-desktop-search lorventi-sky-tests lorventi-window-tests
  lorventi-icon-tests lorventi-saver-tests lorventi-windows-args-tests lorventi-wayland-buffers-tests
  lorventi-event-loop-tests"
configure_and_test debug unit "$unit" -DLORVENTI_BENCH=OFF
configure_and_test clang-release unit "$unit" -DLORVENTI_BENCH=OFF
configure_and_test clang-debug unit "$unit" -DLORVENTI_BENCH=OFF
echo "all tests passed ($(date +%T))"
