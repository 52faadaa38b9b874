#!/usr/bin/env bash
# Installs the Debian packages a build (or the whole test run) needs, those
# that are missing only. Usage: install-deps.sh [--list] build|web|arm|test
# (--list: print the stage's packages, one a line, and install nothing).
#
# No package's Recommends are installed: what the tests need is named here.
# And no other architecture's package may stand in for one of this machine's:
# once armhf is added, wine32:armhf satisfies wine64's "Recommends: wine32",
# and /usr/bin/wine then runs its ARM loader ("Exec format error"). So this
# machine's packages go in first, in an install of their own, and the other
# architectures are added afterwards for the packages that name them.
set -euo pipefail

# python3 writes the packages' own packing again (packaging/normalize_release.py).
build=(cmake ninja-build g++ clang pkg-config libgtest-dev libbenchmark-dev libx11-dev libxrandr-dev libxinerama-dev libpng-dev
       dpkg-dev libwayland-dev wayland-protocols libxkbcommon-dev python3
       # The texts' catalogues, and the desktop entry's and AppStream data's
       # translations (msgfmt's rules for the latter come with appstream).
       gettext appstream
       # What the tests a tree builds by default link with: the X
       # extensions they look through, the test compositor's wlroots, and
       # GLib's desktop search, which the menu entry's Russian words are
       # looked up with.
       libxtst-dev libxext-dev libxres-dev libxdamage-dev libxfixes-dev libxcomposite-dev libwlroots-dev
       libpixman-1-dev
       libglib2.0-dev)
# The web build (scripts/web.sh): Emscripten, which runs on Node, and the
# native icon generator's libpng.
web=(cmake ninja-build g++ libpng-dev emscripten nodejs gettext)
# The ARM builds (the arm64 and armhf presets): the cross compilers and the
# libraries of those architectures, beside this machine's through multiarch.
arm=(cmake ninja-build g++ libpng-dev pkg-config dpkg-dev wayland-protocols libwayland-dev gettext appstream python3
     g++-aarch64-linux-gnu g++-arm-linux-gnueabihf)
for a in arm64 armhf; do
  arm+=("libx11-dev:$a" "libxrandr-dev:$a" "libxinerama-dev:$a" "libwayland-dev:$a" "libxkbcommon-dev:$a")
done
test=("${build[@]}" emscripten binaryen nodejs chromium firefox-esr webkit2gtk-driver xvfb openbox x11-utils x11-xserver-utils desktop-file-utils
      g++-mingw-w64-x86-64 wine wine64 icoutils lintian
      # The Windows setup program: NSIS to make it, 7-Zip to list what it
      # holds, and the locale sources its wizard's language test builds a
      # Russian locale from.
      nsis p7zip-full locales
      clang-format clang-tidy cppcheck git
      # Where two builds' release files differ, an account of how.
      diffoscope
      sway grim weston appstream adwaita-icon-theme
      i3-wm xfwm4 awesome dwm fvwm mutter kwin-x11 dbus-daemon dbus-x11
      # The screen saver under the daemons that run it, and the package's
      # description of it checked as XML.
      xscreensaver xscreensaver-data xsecurelock swayidle wtype libxml2-utils
      xserver-xorg-core xserver-xorg-video-dummy
      # What the tests need of the packages the ones above only recommend:
      # the certificate authorities npm reaches its registry through (nodejs),
      # and the X libraries wine's display driver loads when it starts
      # (libwine).
      ca-certificates libxcursor1 libxi6 libxrandr2 libxinerama1 libxrender1 libxcomposite1 libxfixes3
      # The ARM builds, and qemu-user with those architectures' C++ library
      # to run them here (named on its command line: no binfmt handler).
      "${arm[@]}" qemu-user libstdc++6:arm64 libstdc++6:armhf)

list_only=false
if [ "${1:-}" = --list ]; then list_only=true; shift; fi
case "${1:-}" in
  build) want=("${build[@]}") ;;
  web) want=("${web[@]}") ;;
  arm) want=("${arm[@]}") ;;
  test) want=("${test[@]}") ;;
  *) echo "usage: $0 [--list] build|web|arm|test" >&2; exit 2 ;;
esac
# npm comes as a package of its own with Debian's nodejs, and inside other
# builds of it (NodeSource's nodejs): the stage needs Debian's where the
# machine has no npm, and keeps it where it has Debian's.
if [ "$1" = test ]; then
  if ! npm_path=$(command -v npm); then
    want+=(npm)
  elif [ "$(dpkg -S "$npm_path" 2>/dev/null | cut -d: -f1)" = npm ]; then
    want+=(npm)
  fi
fi
if $list_only; then printf '%s\n' "${want[@]}"; exit 0; fi

native=() foreign=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
  if [[ $p == *:* ]]; then foreign+=("$p"); else native+=("$p"); fi
done
missing=("${native[@]}" "${foreign[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || {
    echo "install-deps: installing ${missing[*]} needs root, and there is no sudo: run it as root" >&2
    exit 1
  }
  sudo=(sudo)
fi
install() {
  echo "installing: $*"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

if [ ${#native[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update -q
  install "${native[@]}"
fi
if [ ${#foreign[@]} -gt 0 ]; then
  # Another architecture's packages come from its own package lists, which
  # only an update after the architecture is added fetches.
  for p in "${foreign[@]}"; do
    a=${p##*:}
    dpkg --print-foreign-architectures | grep -qx "$a" || "${sudo[@]}" dpkg --add-architecture "$a"
  done
  "${sudo[@]}" apt-get update -q
  install "${foreign[@]}"
fi
