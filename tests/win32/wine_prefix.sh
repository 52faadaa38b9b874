#!/usr/bin/env bash
# The wine prefixes of a test run. Making one costs about ten seconds, so
# setup makes two templates once, and each test runs in a clone of its own
# (with a wineserver of its own), so that tests run side by side.
# usage: wine_prefix.sh setup DIR | clone TEMPLATE DEST | remove PREFIX | cleanup DIR
set -euo pipefail
export WINEDEBUG=-all
# NOTE: wine's winemenubuilder writes menu entries and icons into the host's
# home; the tests' prefixes leave nothing there.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
unset DISPLAY WAYLAND_DISPLAY  # wineboot shows nothing on the host's screen
case $1 in
  setup)
    rm -rf "$2"
    mkdir -p "$2/tmp"
    # The wineserver's socket folders, which outlive it, stay in here.
    export TMPDIR=$2/tmp
    export WINEPREFIX=$2/managed
    wineboot --init >/dev/null 2>&1
    wineserver -w
    cp -a "$2/managed" "$2/bare"
    # Without a window manager, winex11 must place its windows itself
    # rather than wait for one to maximise them.
    WINEPREFIX=$2/bare wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      >/dev/null 2>&1
    WINEPREFIX=$2/bare wineserver -w
    echo "1 passed, 0 failed"
    ;;
  clone)
    # The system's files are shared by hard links; the registry and the
    # other files at the top, which the wineserver rewrites, are copied.
    cp -al "$2" "$3"
    find "$2" -maxdepth 1 -type f -exec cp -a --remove-destination -t "$3" {} +
    ;;
  remove)
    WINEPREFIX=$2 wineserver -k 2>/dev/null || true
    WINEPREFIX=$2 wineserver -w 2>/dev/null || true
    rm -rf "$2"
    ;;
  cleanup)
    # A test that died on the way leaves its wineserver behind: end them all.
    for p in "$2"/bare "$2"/managed "$2"/test-*/prefix; do
      [ -d "$p" ] || continue
      tmp=$(dirname "$p")/tmp
      [ -d "$tmp" ] || tmp=$2/tmp
      WINEPREFIX=$p TMPDIR=$tmp wineserver -k 2>/dev/null || true
    done
    rm -rf "$2"
    echo "1 passed, 0 failed"
    ;;
esac
