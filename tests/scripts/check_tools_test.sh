#!/usr/bin/env bash
# scripts/check-tools.sh stops with one line naming the tool and its cause:
# here a wine that fails as wine does once a foreign wine32 stands in for
# this machine's (its loader is another architecture's). The real tools
# pass it where the test command runs it, before every test.
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
script="$(dirname "$0")/../../scripts/check-tools.sh"
work=$(mktemp -d)
at_exit rm -rf "$work"
cat >"$work/wine" <<'WINE'
#!/bin/sh
echo "/usr/bin/wine: 40: exec: /usr/lib/wine/wine: Exec format error" >&2
exit 2
WINE
chmod +x "$work/wine"
status=0
PATH="$work:$PATH" bash "$script" >"$work/out" 2>"$work/err" || status=$?
grep -v '^check-tools: warning:' "$work/err" >"$work/lines" || true
want='check-tools: wine: /usr/bin/wine: 40: exec: /usr/lib/wine/wine: Exec format error'
if [ "$status" -ne 1 ] || [ "$(cat "$work/lines")" != "$want" ] || [ -s "$work/out" ]; then
  echo "FAIL: a broken wine: exit $status, said:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
echo "ok   a broken wine: exit 1 and one line: $want"
