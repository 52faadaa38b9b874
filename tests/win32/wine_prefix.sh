#!/usr/bin/env bash
# One wine prefix for a whole test run (making one costs about ten seconds).
# usage: wine_prefix.sh setup|cleanup DIR
set -euo pipefail
export WINEPREFIX=$2 WINEDEBUG=-all
case $1 in
  setup)
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    # Without a window manager, winex11 must place its windows itself
    # rather than wait for one to maximise them.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wineserver -w
    echo "1 passed, 0 failed"
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    echo "1 passed, 0 failed"
    ;;
esac
