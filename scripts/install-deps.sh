#!/usr/bin/env bash
# Installs the Debian packages a build (or the whole test run) needs, those
# that are missing only. Usage: install-deps.sh build|web|test
set -euo pipefail

build=(cmake ninja-build g++ clang pkg-config libgtest-dev libbenchmark-dev libx11-dev libxrandr-dev libxinerama-dev libpng-dev
       dpkg-dev libwayland-dev wayland-protocols libxkbcommon-dev)
# The web build (scripts/web.sh): Emscripten, which runs on Node, and the
# native icon generator's libpng.
web=(cmake ninja-build g++ libpng-dev emscripten nodejs)
test=("${build[@]}" emscripten nodejs chromium firefox-esr xvfb openbox x11-utils x11-xserver-utils libxtst-dev libxext-dev libxres-dev desktop-file-utils
      g++-mingw-w64-x86-64 wine wine64 icoutils lintian
      clang-format clang-tidy cppcheck git
      webkit2gtk-driver
      sway grim weston libwlroots-dev libpixman-1-dev appstream adwaita-icon-theme
      i3-wm xfwm4 awesome dwm fvwm mutter kwin-x11 dbus-daemon dbus-x11
      xserver-xorg-core xserver-xorg-video-dummy)

case "${1:-}" in
  build) want=("${build[@]}") ;;
  web) want=("${web[@]}") ;;
  test) want=("${test[@]}") ;;
  *) echo "usage: $0 build|web|test" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm comes as a package of its own with Debian's nodejs and inside other
# builds of it; only a machine without the command needs Debian's.
if [ "${1}" = test ] && ! command -v npm >/dev/null; then missing+=(npm); fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
