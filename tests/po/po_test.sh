#!/usr/bin/env bash
# The texts' one source is whole: po/lorventi.pot is what xgettext finds in
# the files po/POTFILES.in names today, and every language of po/LINGUAS
# translates every one of its texts, none fuzzy, each with the same %s as
# its English.
#   po_test.sh SOURCE_DIR XGETTEXT_ARGS...
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
source=$1
shift
work=$(mktemp -d)
at_exit rm -rf "$work"
cd "$source"

grep -v '^#' po/POTFILES.in >"$work/POTFILES"
xgettext "$@" -f "$work/POTFILES" -o "$work/lorventi.pot"
strip() { grep -v '^"POT-Creation-Date: ' "$1"; }
diff -u <(strip po/lorventi.pot) <(strip "$work/lorventi.pot") >"$work/diff" ||
  { cat "$work/diff" >&2; fail "po/lorventi.pot is out of date: cmake --build --preset release --target pot"; }

count=0
while read -r lang; do
  case $lang in '' | '#'*) continue ;; esac
  po="po/$lang.po"
  [ -f "$po" ] || fail "LINGUAS names $lang, but there is no $po"
  msgcmp "$po" po/lorventi.pot || fail "$po lacks texts of lorventi.pot: cmake --build --preset release --target update-po"
  msgfmt --check --statistics -o /dev/null "$po" 2>"$work/stats" || { cat "$work/stats" >&2; fail "$po"; }
  grep -Eq 'fuzzy|untranslated' "$work/stats" && fail "$po: $(cat "$work/stats")"
  # No text the sources no longer have.
  [ -z "$(msgattrib --only-obsolete "$po")" ] || fail "$po keeps texts the sources no longer have"
  count=$((count + 1))
done <po/LINGUAS
echo "$count passed, 0 failed"
