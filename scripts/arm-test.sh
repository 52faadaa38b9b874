#!/usr/bin/env bash
# The ARM builds (arm64 and armhf), cross-built here and run under qemu-user:
# each one's package judged beside this machine's, its digest of the first
# thousand skies against this build's, its program on Xvfb and on headless
# sway through the X11 and Wayland tests, then its package installed with
# dpkg -i and the installed program run the same way, and removed again.
# usage: arm-test.sh [HOST_BUILD_DIR]   (the release build, build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/release}
start=$(date +%s)

# shellcheck source=scripts/helpers.sh
. scripts/helpers.sh
# Installing the packages (dpkg -i) needs root: asked for now, not after the
# long build.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "it installs the packages with dpkg -i, which needs root, and there is no sudo: run it as root"
  sudo -v || fail "it installs the packages with dpkg -i, which needs root: sudo refused"
  sudo=(sudo)
fi
refuse_if_installed

# This machine's build: its digest, its test programs (which run whatever
# LORVENTI_TEST_EXE names, through LORVENTI_TEST_RUNNER) and its package,
# which the ARM ones must match but for their binary.
[ -f "$host/build.ninja" ] || cmake --preset release -DLORVENTI_WERROR=ON >/dev/null
cmake --build "$host" --target lorventi-digest lorventi-x11-tests lorventi-wayland-tests >/dev/null
work=$(mktemp -d)
installed=
cleanup() {
  # Only what this script started and installed goes.
  for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$installed" ] &&
     [ "$(dpkg-query -W -f='${Architecture}' lorventi 2>/dev/null)" = "$installed" ]; then
    "${sudo[@]}" dpkg --purge lorventi >/dev/null || true
  fi
  rm -rf "$work"
}
at_exit cleanup
(cd "$host" && cpack -B "$work/amd64" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
reference=$(ls "$work"/amd64/lorventi_*.deb)
version=$(dpkg-deb -f "$reference" Version)

# What a package holds and says, its binaries' bytes aside (the program and
# the screen saver).
contents() { dpkg-deb -c "$1" | awk '{print $1, $2, $6}' | grep -v ' ./usr/bin/lorventi$'; }
sums() { dpkg-deb -I "$1" md5sums | grep -vE ' usr/(bin/lorventi|libexec/xscreensaver/lorventi)$'; }
names() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sort; }

check_package() {
  local arch=$1 deb=$2
  [ "$(basename "$deb")" = "lorventi_${version}_${arch}.deb" ] || fail "$arch: the package is named $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$arch: the package's Architecture is $(dpkg-deb -f "$deb" Architecture)"
  for field in Package Version Section Priority Maintainer Description; do
    [ "$(dpkg-deb -f "$deb" "$field")" = "$(dpkg-deb -f "$reference" "$field")" ] ||
      fail "$arch: the package's $field differs from amd64's"
  done
  # shlibdeps, against that architecture's libraries, finds both backends'
  # and the same packages as for amd64.
  local lib
  for lib in libc6 libstdc++6 libx11-6 libxrandr2 libxinerama1 libwayland-client0 libwayland-cursor0 libxkbcommon0; do
    names "$deb" | grep -qx "$lib" || fail "$arch: the package does not depend on $lib: $(dpkg-deb -f "$deb" Depends)"
  done
  diff <(names "$reference") <(names "$deb") >&2 || fail "$arch: the package depends on other packages than amd64's"
  diff <(contents "$reference") <(contents "$deb") >&2 || fail "$arch: the package holds other files than amd64's"
  diff <(sums "$reference") <(sums "$deb") >&2 || fail "$arch: the package's data files differ from amd64's"
  # The program and the saver are that architecture's (armhf: hard-float),
  # and stripped.
  local program="$work/lorventi-$arch" machine file
  for file in ./usr/bin/lorventi ./usr/libexec/xscreensaver/lorventi; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "$file" >"$program"
    machine=$(readelf -h "$program" | sed -n 's/^ *\(Machine\|Flags\): *//p' | tr '\n' ' ')
    # shellcheck disable=SC2053  # a pattern
    [[ "$machine" == ${machines[$arch]} ]] || fail "$arch: the packaged $file is for $machine"
    ! readelf -S "$program" | grep -q '\.symtab' || fail "$arch: the packaged $file is not stripped"
  done
  # As the amd64 package is judged: any tag at all fails.
  local status=0 tags tmp
  tmp=$(mktemp -d -p "$work")
  tags=$(TMPDIR=$tmp lintian -I --tag-display-limit 0 "$deb" 2>"$work/lintian-$arch.log") || status=$?
  if [ -n "$tags" ] || [ "$status" -ne 0 ]; then
    printf 'lintian (exit %s):\n%s\n' "$status" "$tags" >&2
    cat "$work/lintian-$arch.log" >&2
    fail "$arch: lintian"
  fi
}

# Its digest, pass by pass, against this build's: where they part, which
# pass it is.
check_digest() {
  local arch=$1 got
  got=$("${runner[$arch]}" -L / "build/$arch/tools/digest/lorventi-digest" --each 1000) ||
    fail "$arch: lorventi-digest ended with $?"
  if [ "$got" != "$want" ]; then
    paste -d ' ' <(printf '%s\n' "$want") <(printf '%s\n' "$got") |
      awk -v arch="$arch" '$2 != $4 { printf "%s: the skies differ first at pass %d: this build %s, %s %s\n", arch, $1, $2, arch, ($4 == "" ? "nothing" : $4); exit }' >&2
    fail "$arch: the digest of the first 1000 skies"
  fi
}

# The X11 and Wayland tests that the ARM programs pass, run on them.
x11_tests='Screens/SkyOnScreen.*/640x480:Table/Clicks.*/Left:Table/Clicks.*/ShiftLeft'
wayland_tests='Sway/SwayScale.*/0'
# usage: program_tests ARCH WHAT EXE TESTS BINARY; a log in $work/ARCH-WHAT.log.
program_tests() {
  local arch=$1 what=$2 exe=$3 filter=$4 tests=$5 log="$work/$1-$2.log"
  # One test for each pattern, or a renamed test would go unnoticed.
  local count
  count=$(($(tr -cd ':' <<<"$filter" | wc -c) + 1))
  if LORVENTI_TEST_RUNNER="${runner[$arch]} -L /" LORVENTI_TEST_EXE=$exe \
     "$tests" --gtest_filter="$filter" >"$log" 2>&1 &&
     [ "$(grep -c '^\[       OK \]' "$log")" -eq "$count" ]; then
    echo "$arch: $what: $count passed"
  else
    cat "$log" >&2
    echo "FAIL: $arch: $what ($exe under ${runner[$arch]})" >&2
    return 1
  fi
}

declare -A runner=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
declare -A machines=([arm64]="AArch64 *" [armhf]="ARM *hard-float ABI*")
want=$("$host/tools/digest/lorventi-digest" --each 1000)

for arch in arm64 armhf; do
  echo "=== $arch ($(date +%T))"
  cmake --preset "$arch" -DLORVENTI_WERROR=ON >/dev/null
  cmake --build --preset "$arch" >/dev/null
  rm -f "build/$arch"/lorventi_*.deb
  (cd "build/$arch" && cpack >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "$arch: cpack"; }
  deb=$(ls "build/$arch"/lorventi_*.deb)
  check_package "$arch" "$deb"
  echo "$deb: $(stat -c %s "$deb") bytes; lintian -I: no tags"
  check_digest "$arch"
  echo "$arch: the first 1000 skies' digest is this build's"
done

# The tests run the program they are given: one that shows no window fails
# them (were they to run this build's own instead, the ARM runs below would
# prove nothing).
for tests in lorventi-x11-tests lorventi-wayland-tests; do
  if LORVENTI_TEST_EXE=/bin/true "$host/tests/$tests" \
     --gtest_filter="Table/Clicks.*/Left:$wayland_tests" >/dev/null 2>&1; then
    fail "$tests do not run the program LORVENTI_TEST_EXE names"
  fi
done

# Both builds' programs at once, each test with a server of its own.
pids=()
for arch in arm64 armhf; do
  exe="$PWD/build/$arch/window/lorventi"
  program_tests "$arch" "the built program on Xvfb" "$exe" "$x11_tests" "$host/tests/lorventi-x11-tests" & pids+=($!)
  program_tests "$arch" "the built program on sway" "$exe" "$wayland_tests" "$host/tests/lorventi-wayland-tests" & pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || exit 1

# The packages, one at a time.
# NOTE: dpkg, unlike apt-get, does not wait for its lock, which another apt
# run on the machine may hold for a while; it is asked again.
dpkg_install() {
  local out
  for _ in $(seq 60); do
    out=$("${sudo[@]}" dpkg -i "$1" 2>&1) && return 0
    [[ "$out" == *"lock"* ]] || { printf '%s\n' "$out" >&2; return 1; }
    sleep 2
  done
  printf '%s\n' "$out" >&2
  return 1
}
for arch in arm64 armhf; do
  deb=$(ls "build/$arch"/lorventi_*.deb)
  refuse_if_installed
  # Ours from here on, even if dpkg -i fails half way (unpacked, not
  # configured).
  installed=$arch
  dpkg_install "$deb" || fail "$arch: dpkg -i $deb"
  [ "$(dpkg-query -W -f='${Architecture}' lorventi)" = "$arch" ] || fail "$arch: dpkg installed another architecture"
  # What runs is what the package holds.
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/lorventi | cmp -s - /usr/bin/lorventi ||
    fail "$arch: /usr/bin/lorventi is not the package's"
  program_tests "$arch" "the installed program on Xvfb" /usr/bin/lorventi "$x11_tests" "$host/tests/lorventi-x11-tests" ||
    exit 1
  "${sudo[@]}" dpkg --purge lorventi >/dev/null
  installed=
  [ ! -e /usr/bin/lorventi ] || fail "$arch: dpkg --purge left /usr/bin/lorventi"
done
echo "arm stage: $(($(date +%s) - start)) s"
