#!/usr/bin/env bash
# scripts/arm-test.sh and scripts/package-test.sh install their packages
# (dpkg -i, apt-get install) and remove them after: run while a lorventi
# package of someone's own is installed, they would replace it and then
# remove it. Each must refuse at once, before building anything, and leave
# the package alone. dpkg's answer is stubbed (a
# dpkg-query earlier on PATH), and so is every command that would build,
# install or remove: each stub notes that it ran, and none does anything.
# usage: installed_package_refusal_test.sh SOURCE_DIR
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/../../scripts/helpers.sh"
source_dir=$1
work=$(mktemp -d)
at_exit rm -rf "$work"

mkdir "$work/bin"
# dpkg-query -W -f=FORMAT lorventi, answered from $STATUS as dpkg would.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
echo "dpkg-query $*" >>"$LOG"
[ "$STATUS" = none ] && { echo "dpkg-query: no packages found matching lorventi" >&2; exit 1; }
for a; do
  case $a in
    *Architecture*Status*) printf 'arm64 %s' "$STATUS" ;;
    *Status*) printf '%s' "$STATUS" ;;
    *Architecture*) printf 'arm64' ;;
  esac
done
STUB
for tool in cmake cpack dpkg dpkg-deb apt-get sudo qemu-aarch64 qemu-arm lintian; do
  # shellcheck disable=SC2016  # the stub's own $* and $LOG
  printf '#!/bin/sh\necho "%s $*" >>"$LOG"\nexit 1\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin"/*
mkdir "$work/build"

# usage: run SCRIPT STATUS; sets out, status and ran (the stubs' log).
run() {
  : >"$work/log"
  status=0
  out=$(STATUS=$2 LOG="$work/log" PATH="$work/bin:$PATH" \
        bash "$source_dir/scripts/$1" "$work/build" 2>&1 </dev/null) || status=$?
  ran=$(grep -v '^dpkg-query ' "$work/log" || true)
}

for script in arm-test.sh package-test.sh; do
  # A package of any architecture there, whole or in part: refused.
  for state in installed half-installed unpacked half-configured triggers-awaited triggers-pending; do
    run "$script" "$state"
    [ "$status" -ne 0 ] || fail "$script, $state: went on (exit 0)"
    [ "$out" = "FAIL: lorventi (arm64 $state) is installed already; remove it first" ] ||
      fail "$script, $state: not the one line of refusal: $out"
    [ -z "$ran" ] || fail "$script, $state: ran more before refusing: $ran"
    echo "$script, $state: refused, nothing built, installed or removed"
  done

  # None there, or only its configuration files: it goes on to build (a
  # stubbed cmake or cpack is the first thing it runs, and fails it).
  for state in none not-installed config-files; do
    run "$script" "$state"
    [[ "$ran" == cmake* || "$ran" == cpack* ]] || fail "$script, $state: did not go on to build: $out"
    [[ "$out" != *"installed already"* ]] || fail "$script, $state: refused: $out"
    echo "$script, $state: goes on to build"
  done
done
