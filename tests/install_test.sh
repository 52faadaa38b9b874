#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the
# program, a valid desktop entry, the icon at every hicolor size as a real
# PNG, and AppStream metadata that validates against the installed tree.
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
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/lorventi.png"
  [ -f "$png" ] || fail "$png missing"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  dims=$(od --endian=big -An -tu4 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "$size $size" ] || fail "$png is not $size by $size ($dims)"
done

metainfo="$prefix/share/metainfo/lorventi.metainfo.xml"
[ -f "$metainfo" ] || fail "metainfo missing"
grep -q '<launchable type="desktop-id">lorventi.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch the desktop entry"
# Every warning fails, but one: the id is the program's plain name, not a
# reverse-DNS one, as the project owns no domain (see the metainfo file).
validate=(--no-net --override=cid-desktopapp-is-not-rdns=info)
appstreamcli validate "${validate[@]}" "$metainfo" || fail "metainfo does not validate"
# The tree as a software centre reads it: the launchable desktop entry and
# the icons must be where the metadata says.
appstreamcli validate-tree "${validate[@]}" "$prefix" || fail "installed tree does not validate"
echo "1 passed, 0 failed"
