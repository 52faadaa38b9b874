#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the
# program, a valid desktop entry, and both icon sizes as real PNGs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/lorventi" ] || fail "bin/lorventi missing"
desktop="$prefix/share/applications/lorventi.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Name=Лорвенти' "$desktop" || fail "desktop entry name"
grep -qx 'StartupWMClass=lorventi' "$desktop" || fail "desktop entry window class"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in 16 32; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/lorventi.png"
  [ -f "$png" ] || fail "$png missing"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "0 0 0 $size 0 0 0 $size" ] || fail "$png is not $size by $size ($dims)"
done
echo "1 passed, 0 failed"
