#!/usr/bin/env bash
# Each list of scripts/install-deps.sh against what its stage uses: every
# command a stage runs and every file its build looks for is found on this
# machine (where the test command has installed them all) and belongs, by
# dpkg -S, to a package the list names or to one they depend on (Depends
# and Pre-Depends, as apt installs them without their Recommends). So a
# list that misses a package fails here, not on a new machine. Nothing is
# installed. usage: install_lists_test.sh SOURCE_DIR
set -euo pipefail
src=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every installed package with what it depends on, one a line:
# NAME DEPENDENCIES (architectures aside).
graph=$(mktemp)
trap 'rm -f "$graph"' EXIT
dpkg-query -W -f='${db:Status-Status}\t${Package}\t${Depends}, ${Pre-Depends}\n' |
  awk -F'\t' '$1 == "installed" { print $2 "\t" $3 }' >"$graph"

# The packages a stage's list brings in: its own, and what they depend on
# (of each set of alternatives, the first one installed here).
brought() {
  bash "$src/scripts/install-deps.sh" --list "$1" | sed 's/:.*//' |
    awk -F'\t' -v graph="$graph" '
      BEGIN {
        while ((getline line < graph) > 0) {
          split(line, f, "\t"); have[f[1]] = 1; deps[f[1]] = deps[f[1]] "," f[2]
        }
      }
      { if (!($1 in seen)) { seen[$1] = 1; queue[++tail] = $1 } }
      END {
        for (head = 1; head <= tail; ++head) {
          p = queue[head]; print p
          k = split(deps[p], groups, ",")
          for (g = 1; g <= k; ++g) {
            a = split(groups[g], alternatives, "|")
            for (j = 1; j <= a; ++j) {
              d = alternatives[j]; gsub(/\([^)]*\)/, "", d); gsub(/[ \t]/, "", d); sub(/:.*/, "", d)
              if (d == "" || !(d in have)) continue
              if (!(d in seen)) { seen[d] = 1; queue[++tail] = d }
              break
            }
          }
        }
      }'
}

# usage: check STAGE WHAT...: each a command (found on PATH), an absolute
# path, or pc:MODULE (pkg-config's .pc file, with PKG_CONFIG_LIBDIR as set).
check() {
  local stage=$1 packages what file owner
  shift
  packages=$(brought "$stage")
  for what in "$@"; do
    case $what in
      pc:*) file=$(pkg-config --path "${what#pc:}" 2>/dev/null) || file="" ;;
      /*) file=$what ;;
      # On the system's own PATH: a machine may carry other builds of a
      # tool before it (a pyenv shim, a Node of its own).
      *) file=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$what" 2>/dev/null) || file="" ;;
    esac
    if [ -z "$file" ] || [ ! -e "$file" ]; then
      fail "$stage: $what is not on this machine"
      continue
    fi
    # The path as found, or the one its links lead to (the alternatives).
    owner=$(dpkg -S "$file" 2>/dev/null || dpkg -S "$(readlink -f "$file")" 2>/dev/null) || owner=""
    owner=$(head -n 1 <<<"$owner" | sed 's/: .*//; s/, .*//; s/:.*//')
    if [ -z "$owner" ]; then
      fail "$stage: $file ($what) is in no package"
    elif ! grep -qx "$owner" <<<"$packages"; then
      fail "$stage: $what comes with $owner, which its list does not bring"
    fi
  done
}

# What the release tree's configure and build look for (scripts/run.sh;
# tests and benchmarks included, as they are by default), and the clang
# presets' compiler.
release=(cmake ninja g++ clang++ pkg-config dpkg-buildflags wayland-scanner
         pc:x11 pc:xrandr pc:xinerama pc:xtst pc:xext pc:xres pc:xdamage pc:xfixes pc:libpng
         pc:wayland-client pc:wayland-cursor pc:wayland-protocols pc:xkbcommon
         pc:wlroots pc:wayland-server pc:pixman-1
         /usr/include/gtest/gtest.h /usr/include/benchmark/benchmark.h)
check build "${release[@]}"

# The web stage (scripts/web.sh): the web preset's toolchain file and
# compilers, Node (emcc's acorn on its NODE_PATH), the native icon
# generator's libpng, and the server it then starts.
toolchain=$(grep -o '"/usr/share/emscripten/[^"]*"' "$src/CMakePresets.json" | tr -d '"')
[ -n "$toolchain" ] || fail "web: no toolchain file in CMakePresets.json"
web=(cmake ninja g++ emcc em++ node "$toolchain" /usr/share/nodejs/acorn/package.json pc:libpng python3)
check web "${web[@]}"

# The ARM builds (the README's arm steps): the cross compilers and objcopy,
# the release flags, and each architecture's libraries through its own
# pkg-config folder.
check arm cmake ninja pkg-config dpkg-buildflags wayland-scanner aarch64-linux-gnu-g++ \
  arm-linux-gnueabihf-g++ aarch64-linux-gnu-objcopy arm-linux-gnueabihf-objcopy pc:wayland-protocols
for triplet in aarch64-linux-gnu arm-linux-gnueabihf; do
  PKG_CONFIG_LIBDIR=/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig \
    check arm pc:x11 pc:xrandr pc:xinerama pc:wayland-client pc:wayland-cursor pc:xkbcommon
done

# The test command (scripts/test.sh): all of the above, and what its tests
# and checks run.
check test "${release[@]}" "${web[@]}" aarch64-linux-gnu-g++ arm-linux-gnueabihf-g++ \
  qemu-aarch64 qemu-arm /usr/lib/aarch64-linux-gnu/libstdc++.so.6 \
  /usr/lib/arm-linux-gnueabihf/libstdc++.so.6 \
  Xvfb Xorg /usr/lib/xorg/modules/drivers/dummy_drv.so xrandr xhost xdpyinfo \
  openbox i3 xfwm4 awesome dwm fvwm mutter kwin_x11 dbus-daemon dbus-launch \
  sway swaymsg grim weston weston-screenshooter wtype swayidle \
  xscreensaver xscreensaver-command xsecurelock \
  desktop-file-validate appstreamcli /usr/share/icons/hicolor/index.theme xmllint lintian \
  x86_64-w64-mingw32-g++ wine wineserver icotool makensis 7z localedef /usr/share/i18n/locales/ru_RU \
  chromium firefox-esr WebKitWebDriver npm clang-format clang-tidy cppcheck git

if [ "$failures" -gt 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "every stage's list brings what it uses"
