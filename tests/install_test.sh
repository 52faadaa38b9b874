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
# Russian beside English: gettext's catalogue, the desktop entry's and the
# AppStream data's Russian keys, and the manual pages.
[ -f "$prefix/share/locale/ru/LC_MESSAGES/lorventi.mo" ] || fail "the Russian catalogue is missing"
grep -qx 'GenericName\[ru\]=Ночное небо' "$desktop" || fail "desktop entry: no GenericName[ru]"
grep -q '^Keywords\[ru\]=.*заставка;' "$desktop" || fail "desktop entry: no Keywords[ru]"
grep -q '<summary xml:lang="ru">' "$metainfo" || fail "metainfo: no Russian summary"
for page in lorventi lorventi-saver; do
  [ -f "$prefix/share/man/ru/man1/$page.1.gz" ] || fail "the Russian manual page $page.1 is missing"
done
# The menu finds it by a Russian word in a Russian session, and not in an
# English one, where the English words find it.
search() {  # LANG WORD
  env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG="$1" XDG_DATA_DIRS="$prefix/share" \
    XDG_DATA_HOME="$prefix/none" "$search_tool" "$2"
}
search_tool=$2
for word in заставка небо звёзды звезды; do
  search ru_RU.UTF-8 "$word" | grep -qx lorventi.desktop || fail "a Russian menu does not find it by \"$word\""
  ! search C.UTF-8 "$word" | grep -qx lorventi.desktop || fail "an English menu finds it by \"$word\""
done
search C.UTF-8 screensaver | grep -qx lorventi.desktop || fail "an English menu does not find it by \"screensaver\""
echo "1 passed, 0 failed"
