#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what lands there: the
# program, a valid desktop entry, the icon at every hicolor size as a real
# PNG, and AppStream metadata that validates against the installed tree.
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
build=$1
prefix=$(mktemp -d)
at_exit rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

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

# The entry's fields as a menu reads them: the first of each key in its
# [Desktop Entry] group.
field() { sed -n '/^\[Desktop Entry\]$/,/^\[/{s/^'"$1"'=//p}' "$desktop" | head -n 1; }
# Exec= runs the installed program (its first word, found on a PATH that
# holds the tree's bin).
exec_word=$(field Exec | awk '{print $1}')
[ "$(PATH="$prefix/bin" command -v "$exec_word")" = "$prefix/bin/lorventi" ] ||
  fail "Exec= runs \"$exec_word\", not the installed bin/lorventi"
# Icon= found as a menu finds it (the freedesktop Icon Theme Specification's
# lookup): a name, looked for in the hicolor theme's directories (as its
# index.theme, from hicolor-icon-theme, lists them) under the tree's
# share/icons, as .png, .svg or .xpm; in a directory whose size matches the
# one asked for, or else in the closest one. At each size a menu or a panel
# draws it, it must find ours; at 48, the usual menu size, unscaled.
icon=$(field Icon)
case $icon in
  "") fail "Icon= names no icon" ;;
  */* | *.png | *.svg | *.xpm) fail "Icon= is \"$icon\": a theme icon's name has no folder or extension" ;;
esac
theme=/usr/share/icons/hicolor/index.theme
[ -f "$theme" ] || fail "$theme missing (hicolor-icon-theme)"
# One line a directory of scale 1: NAME TYPE SIZE MIN MAX THRESHOLD.
dirs=$(awk -F= '
  function flush() { if (dir != "" && scale == 1) print dir, type, size, (min == "" ? size : min), (max == "" ? size : max), threshold }
  /^\[/ { flush(); dir = substr($0, 2, length($0) - 2); type = "Threshold"; size = ""; min = ""; max = ""; threshold = 2; scale = 1; next }
  $1 == "Size" { size = $2 } $1 == "Type" { type = $2 } $1 == "MinSize" { min = $2 }
  $1 == "MaxSize" { max = $2 } $1 == "Threshold" { threshold = $2 } $1 == "Scale" { scale = $2 }
  END { flush() }' "$theme" | grep -v '^Icon Theme ')
# usage: lookup SIZE: prints "DIR DISTANCE" of the file found, or nothing.
lookup() {
  local want=$1 best="" best_distance=1000000 name type size min max threshold distance ext
  while read -r name type size min max threshold; do
    [ -n "$size" ] || continue
    for ext in png svg xpm; do
      [ -f "$prefix/share/icons/hicolor/$name/$icon.$ext" ] || continue
      case $type in
        Fixed) distance=$((want > size ? want - size : size - want)) ;;
        Scalable)
          if [ "$want" -lt "$min" ]; then distance=$((min - want)); elif [ "$want" -gt "$max" ]; then distance=$((want - max)); else distance=0; fi ;;
        *)
          if [ "$want" -lt $((size - threshold)) ]; then distance=$((min - want))
          elif [ "$want" -gt $((size + threshold)) ]; then distance=$((want - max)); else distance=0; fi ;;
      esac
      if [ "$distance" -lt "$best_distance" ]; then best="$name/$icon.$ext"; best_distance=$distance; fi
    done
  done <<<"$dirs"
  [ -z "$best" ] || echo "$best $best_distance"
}
for size in 16 22 24 32 48 64 96 128 256; do
  found=$(lookup "$size")
  [ -n "$found" ] || fail "Icon=$icon: no such icon in the hicolor theme at $size pixels: the menu would show a generic one"
  [ "$size" != 48 ] || [ "${found##* }" = 0 ] || fail "Icon=$icon at 48 pixels is a scaled ${found% *}"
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
