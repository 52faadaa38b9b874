#!/usr/bin/env bash
# scripts/helpers.sh: at_exit runs what it was given when the script ends,
# last added first, with the words it had then, however the script ends
# (exit, a failed command under set -e, fail, SIGTERM), a failing one not
# keeping the others from running, and the script's status kept; fail says
# its one line. Each case is a small script of its own.
# usage: helpers_test.sh SOURCE_DIR
set -euo pipefail
helpers=$1/scripts/helpers.sh
# shellcheck source=scripts/helpers.sh
. "$helpers"
work=$(mktemp -d)
at_exit rm -rf "$work"
failures=0

# usage: check NAME WANT_STATUS WANT_OUTPUT SCRIPT_BODY (after sourcing the
# helpers and three at_exit commands: echo one, false, a function that says
# what $x is at the end).
check() {
  local status=0 out
  printf 'set -euo pipefail\n. %q\nx=before\nsays() { echo "x=$x"; }\nat_exit echo "one two"\nat_exit false\nat_exit says\nx=after\n%s\n' \
    "$helpers" "$4" >"$work/case.sh"
  out=$(bash "$work/case.sh" 2>&1) || status=$?
  if [ "$status" = "$2" ] && [ "$out" = "$3" ]; then
    echo "ok   $1"
  else
    printf 'FAIL: %s\n  want %s: %s\n  got  %s: %s\n' "$1" "$2" "$3" "$status" "$out" >&2
    failures=$((failures + 1))
  fi
}
ran=$'x=after\none two'
check "exit 0" 0 "$ran" 'exit 0'
check "exit 7" 7 "$ran" 'exit 7'
check "a failed command" 3 "$ran" '(exit 3)'
check "fail" 1 $'FAIL: no such thing\n'"$ran" 'fail no such thing'
check "fail with its prefix" 1 $'tool: no such thing\n'"$ran" 'fail_prefix="tool: "; fail no such thing'
check "SIGTERM" 143 "$ran" 'kill -TERM $$; sleep 10'
[ "$failures" -eq 0 ] || fail "$failures failed"
