#!/usr/bin/env bash
# The release files come out byte for byte the same from another build of
# the same sources: scripts/release.sh in this tree (whose build trees the
# test command has built already), then again in a fresh clone somewhere
# else, later, under another time zone, locale and umask, each file compared.
# Where two differ: which, the first differing bytes of each, and diffoscope's
# account where it is installed.
# usage: reproducible-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
# shellcheck source=scripts/helpers.sh
. scripts/helpers.sh

bash scripts/release.sh build/dist >/dev/null

work=$(mktemp -d /tmp/lorventi-rebuild.XXXXXX)
at_exit rm -rf "$work"
# The same sources: the commit checked out, and what the work tree changes
# of it (edits and new files not ignored), so a tree with work under way is
# compared with itself.
again="$work/another folder"
git clone -q --no-hardlinks "$PWD" "$again"
git -C "$again" checkout -q --detach "$(git rev-parse HEAD)"
git diff --binary HEAD | git -C "$again" apply --binary --allow-empty
git ls-files -z --others --exclude-standard | tar -c --null -T - | tar -x -C "$again"

# Another user's settings, as far as one machine gives them: the other side
# of the world's time zone (a POSIX rule: no tzdata needed), another locale,
# a umask that leaves the group and others nothing.
if [ "${LC_ALL:-${LANG:-C}}" = C.UTF-8 ]; then locale=C; else locale=C.UTF-8; fi
(
  cd "$again"
  umask 077
  export TZ=LOR-14 LC_ALL=$locale LANG=$locale LANGUAGE=
  # A release needs no tests: only what is packed is built.
  cmake --preset release -DLORVENTI_TESTS=OFF -DLORVENTI_BENCH=OFF >/dev/null
  bash scripts/release.sh build/dist >/dev/null
) || fail "the second build (in $again) failed"

first=build/dist second="$again/build/dist"
differ=()
while read -r _ name; do
  [ -f "$second/$name" ] || fail "the second build made no $name"
  if ! cmp -s "$first/$name" "$second/$name"; then
    differ+=("$name")
    at=$({ cmp "$first/$name" "$second/$name" || true; } | sed -n 's/.* byte \([0-9]*\),.*/\1/p')
    echo "$name differs between the two builds: $(stat -c %s "$first/$name") and $(stat -c %s "$second/$name") bytes, first at byte ${at:-?}" >&2
    if [ -n "$at" ]; then
      from=$(((at - 1) / 16 * 16))
      for tree in "$first" "$second"; do
        echo "  $tree/$name:" >&2
        od -A d -t x1z -j "$from" -N 48 "$tree/$name" | sed 's/^/    /' >&2
      done
    fi
    if command -v diffoscope >/dev/null; then
      diffoscope --text - --no-progress "$first/$name" "$second/$name" 2>&1 | head -n 60 >&2 || true
    fi
  fi
done <"$first/SHA256SUMS"
cmp -s "$first/SHA256SUMS" "$second/SHA256SUMS" || [ ${#differ[@]} -gt 0 ] || fail "the two SHA256SUMS list other files"
[ ${#differ[@]} -eq 0 ] || fail "the release files are not reproducible: ${differ[*]}"
echo "$(wc -l <"$first/SHA256SUMS") release files the same from two builds ($PWD and $again; TZ=LOR-14 LC_ALL=$locale umask 077); their sums in build/dist/SHA256SUMS"
echo "reproducible stage: $(($(date +%s) - start)) s"
