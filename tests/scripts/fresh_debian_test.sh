#!/usr/bin/env bash
# scripts/fresh-debian.sh from an empty cache, as on a machine that never ran
# it: the base it makes has a Debian system's root, its users (not root only)
# can run its programs, a base without that is refused with one line, and a
# run stopped by SIGTERM ends everything inside it before its tree goes.
# Needs root and the Debian mirror (it makes a base with debootstrap: a few
# minutes). usage: fresh_debian_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
source_dir=$1
cache=$(mktemp -d /var/tmp/fresh-debian-test.XXXXXX)
pid=
tree=
cleanup() {
  # The script first (its own stop ends the run inside), then anything left.
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null && wait "$pid"; } || true
  [ -z "$tree" ] || for p in $(in_tree | cut -d' ' -f1); do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$cache"
}
at_exit cleanup
# The processes whose root is the run's tree (removed or not): "PID NAME".
in_tree() {
  local p
  for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$tree"* ]] && echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
  done
  return 0
}

# A run that would go on for ten minutes, stopped once it is under way.
LORVENTI_FRESH_CACHE=$cache/made bash "$source_dir/scripts/fresh-debian.sh" --run 'sleep 600' \
  >"$cache/out" 2>&1 </dev/null &
pid=$!
# Until the run's sleep is running in its tree (or the script has ended).
tree=
while kill -0 "$pid" 2>/dev/null; do
  [ -n "$tree" ] || tree=$(sed -n 's/^fresh-debian: .* on a new Debian 12 .*; log: \(.*\)\.log$/\1/p' "$cache/out")
  [ -n "$tree" ] && in_tree | grep -q ' sleep$' && break
  sleep 0.5
done
kill -0 "$pid" 2>/dev/null || fail "it ended before its run began: $(cat "$cache/out")"
[ "$(tar -tvf "$cache/made/base.tar" ./ | awk '{print $1; exit}')" = drwxr-xr-x ] ||
  fail "the base's root is $(tar -tvf "$cache/made/base.tar" ./ | awk '{print $1; exit}')"
echo "the base's root is drwxr-xr-x; the run is under way in $tree"

status=0
kill -TERM "$pid"
wait "$pid" || status=$?
pid=
[ "$status" -eq 143 ] || fail "stopped by SIGTERM, it ended with $status: $(tail -n 3 "$cache/out")"
left=$(in_tree)
[ -z "$left" ] || fail "still running in its tree: $left"
[ ! -e "$tree" ] || fail "its tree is still there: $tree"
for beside in "$tree".*; do
  [ ! -e "$beside" ] || [ "$beside" = "$tree.log" ] || fail "it left beside its log: $beside"
done
echo "stopped by SIGTERM: 143, nothing left running in the tree, and the tree gone (its log kept)"

# A base whose root only root may enter (as every one made before was): the
# same base with a last "./" entry of drwx------, which tar applies last.
mkdir -p "$cache/closed" "$cache/empty"
cp "$cache/made/base.tar" "$cache/closed/base.tar"
chmod 700 "$cache/empty"
tar -C "$cache/empty" -rf "$cache/closed/base.tar" .
status=0
out=$(LORVENTI_FRESH_CACHE=$cache/closed bash "$source_dir/scripts/fresh-debian.sh" --run true 2>&1 </dev/null) || status=$?
[ "$status" -eq 1 ] || fail "over a closed base it ended with $status"
[[ $out == *"fresh-debian: the new system's users cannot run its programs (its root is drwx------)"* ]] ||
  fail "over a closed base: $out"
[ -z "$(find "$cache/closed" -maxdepth 1 -name 'run-*')" ] || fail "over a closed base it left its tree"
echo "a closed base: refused in one line, its tree gone"
