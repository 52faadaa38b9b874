#!/usr/bin/env bash
# The release package, as a user gets it: build the .deb, let lintian judge
# it, install it with apt-get, start the installed program on an Xvfb and
# see its window, then remove the package again.
# usage: package-test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/helpers.sh"
refuse_if_installed
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

rm -f "$build"/lorventi_*.deb
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/lorventi_*.deb)
echo "package: $deb"
# shlibdeps must have found both backends' libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libx11-6 libwayland-client0 libwayland-cursor0 libxkbcommon0; do
  [[ "$depends" == *"$lib"* ]] || { echo "the package does not depend on $lib: $depends" >&2; exit 1; }
done
# The screen saver is a hack xscreensaver finds, with its description, and a
# command on the PATH; the package works without either daemon.
contents=$(dpkg-deb -c "$deb")
for f in ./usr/libexec/xscreensaver/lorventi ./usr/share/xscreensaver/config/lorventi.xml \
         ./usr/share/man/man1/lorventi-saver.1.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "the package has no $f" >&2; exit 1; }
done
grep -q ' ./usr/bin/lorventi-saver -> ../libexec/xscreensaver/lorventi$' <<<"$contents" ||
  { echo "the package has no /usr/bin/lorventi-saver link to the hack" >&2; exit 1; }
for daemon in xscreensaver xsecurelock swayidle; do
  for field in Depends Recommends Pre-Depends; do
    [[ "$(dpkg-deb -f "$deb" "$field")" != *"$daemon"* ]] ||
      { echo "the package's $field names $daemon" >&2; exit 1; }
  done
done
# Its description as xscreensaver reads those of its own hacks.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/xscreensaver/config/lorventi.xml >"$build/lorventi.xml"
xmllint --noout "$build/lorventi.xml"
grep -q '<screensaver name="lorventi" _label="Lorventi">' "$build/lorventi.xml" &&
  grep -q '<command arg="--root"/>' "$build/lorventi.xml" ||
  { echo "lorventi.xml is not a hack's description" >&2; exit 1; }
# Judged as Debian judges its own packages, informational tags included:
# any tag at all fails.
# (As root it warns on standard error that it should not run as root.)
# NOTE: lintian (2.116) leaves a cache file of its own in TMPDIR at every
# run; it gets a folder of its own that goes with it.
status=0
lintian_tmp=$(mktemp -d)
tags=$(TMPDIR=$lintian_tmp lintian -I --tag-display-limit 0 "$deb" 2>"$build/lintian.log") || status=$?
rm -rf "$lintian_tmp"
if [ -n "$tags" ] || [ "$status" -ne 0 ]; then
  echo "lintian (exit $status):" >&2
  printf '%s\n' "$tags" >&2
  cat "$build/lintian.log" >&2
  exit 1
fi
echo "lintian -I: no tags"

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q lorventi >/dev/null || true
}
at_exit cleanup
desktop-file-validate /usr/share/applications/lorventi.desktop
# What a desktop shows of it: the icon at every size and the metadata.
for size in 16 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/lorventi.png" ] || { echo "no $size pixel icon" >&2; exit 1; }
done
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
  /usr/share/metainfo/lorventi.metainfo.xml >/dev/null

exec 3< <(Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp 2>/dev/null & echo "$!")
read -r xvfb <&3
read -r number <&3
# The installed hack on the root as a daemon runs it, ended as a daemon ends
# it: with 0.
DISPLAY=":$number" /usr/libexec/xscreensaver/lorventi --root & pid=$!
# Once it catches SIGTERM (bit 15 of its caught signals), as it does
# before it opens the display.
for _ in $(seq 50); do
  caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  (( 0x$caught & 0x4000 )) && break
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { echo "the installed hack ended with $status on SIGTERM" >&2; exit 1; }
command -v lorventi-saver >/dev/null || { echo "lorventi-saver is not on the PATH" >&2; exit 1; }
DISPLAY=":$number" /usr/bin/lorventi & pid=$!
for _ in $(seq 50); do
  if DISPLAY=":$number" xwininfo -root -tree | grep -q '"Лорвенти": ("lorventi" "Lorventi")'; then
    echo "2 passed, 0 failed"
    exit 0
  fi
  sleep 0.1
done
echo "the installed lorventi showed no window" >&2
exit 1
