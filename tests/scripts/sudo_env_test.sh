#!/usr/bin/env bash
# scripts/install-deps.sh run by a user who is not root installs through
# sudo, whose env_reset drops every variable it is not told to keep: apt must
# still get DEBIAN_FRONTEND=noninteractive, or a debconf question stops it.
# sudo is a stub that resets the environment as sudo's default policy does;
# apt-get and dpkg-query are stubs too (nothing is installed, every package is
# missing). The script runs as nobody.
# usage: sudo_env_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
source_dir=$1
work=$(mktemp -d)
at_exit rm -rf "$work"
mkdir "$work/bin"
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec env -i PATH="$PATH" LOG="$LOG" "$@"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} apt-get $*" >>"$LOG"
STUB
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod -R a+rX "$work"
chmod a+x "$work/bin"/*
touch "$work/log" && chmod a+w "$work/log"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env LOG="$work/log" PATH="$work/bin:$PATH" bash "$source_dir/scripts/install-deps.sh" build >/dev/null </dev/null
installs=$(grep ' apt-get install ' "$work/log") || { echo "FAIL: it installed nothing: $(cat "$work/log")" >&2; exit 1; }
if grep -qv '^DEBIAN_FRONTEND=noninteractive ' <<<"$installs"; then
  echo "FAIL: apt-get ran through sudo without DEBIAN_FRONTEND=noninteractive: $installs" >&2
  exit 1
fi
echo "through sudo, apt-get install ran with DEBIAN_FRONTEND=noninteractive"
