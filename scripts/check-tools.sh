#!/usr/bin/env bash
# Before the tests: each tool they rely on runs on this machine. The first
# that does not stops it, with one line naming the tool and the cause (a
# test run would otherwise spend minutes to report it as dozens of failed
# or "Not Run" tests). A few seconds; it leaves nothing behind.
# usage: check-tools.sh
set -euo pipefail
# shellcheck source=scripts/helpers.sh
. "$(dirname "$0")/helpers.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  # NOTE: sway, asked to end while it is busy, can hang in its own shutdown
  # (seen under load on two cores): what has not ended in five seconds is
  # killed.
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    (sleep 5 && kill -KILL "${pids[@]}" 2>/dev/null) &
    local killer=$!
    wait "${pids[@]}" 2>/dev/null || true
    kill "$killer" 2>/dev/null || true
    wait "$killer" 2>/dev/null || true
  fi
  [ ! -d "$work/wine" ] || WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
at_exit cleanup

# Its failures say which tool, and why: "check-tools: TOOL: WHY".
fail_prefix="check-tools: "
# usage: check TOOL COMMAND...; the cause is the command's last line of
# output, or how it ended.
check() {
  local tool=$1 status=0
  shift
  timeout 60 "$@" >"$work/out" 2>&1 </dev/null || status=$?
  [ "$status" -eq 0 ] && return 0
  local why
  why=$(grep -v '^\s*$' "$work/out" | tail -n 1 || true)
  [ "$status" -eq 124 ] && why="no answer in 60 s"
  fail "$tool: ${why:-exit $status}"
}
# usage: wait_for TOOL PID LOG WHAT COMMAND...: until COMMAND succeeds, while
# the process PID (which writes LOG) lives, 30 s at most.
wait_for() {
  local tool=$1 pid=$2 log=$3 what=$4
  shift 4
  for _ in $(seq 300); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$tool: $what: $(grep -v '^\s*$' "$log" | tail -n 1 || true)"
}

printf '#include <cstdio>\n#include <span>\nint main() { std::puts("hello"); }\n' >"$work/hello.cpp"
# The compilers compile (C++20), and what they make runs.
for cxx in g++ clang++; do
  check "$cxx" "$cxx" -std=c++20 -o "$work/hello-$cxx" "$work/hello.cpp"
  check "$cxx" "$work/hello-$cxx"
done
# The cross compilers, and qemu-user running what they make with that
# architecture's libraries (named on its command line, as the tests do).
check x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++ -std=c++20 -static -o "$work/hello.exe" "$work/hello.cpp"
check aarch64-linux-gnu-g++ aarch64-linux-gnu-g++ -std=c++20 -o "$work/hello-arm64" "$work/hello.cpp"
check arm-linux-gnueabihf-g++ arm-linux-gnueabihf-g++ -std=c++20 -o "$work/hello-armhf" "$work/hello.cpp"
check qemu-aarch64 qemu-aarch64 -L / "$work/hello-arm64"
check qemu-arm qemu-arm -L / "$work/hello-armhf"

# wine starts a Windows program, in a prefix of its own that goes with it.
# Making the prefix takes it ten seconds, most of them waiting: the other
# tools are checked meanwhile.
mkdir "$work/wine"
WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
  timeout 120 wine "$work/hello.exe" >"$work/wine.out" 2>&1 </dev/null &
wine=$!
pids+=("$wine")

# Node: the web tests keep to what Debian 12's (18) has; another runs them,
# but may hide a use of something newer (scripts/lint.sh looks for those).
check node node -p 'process.versions.node'
node_version=$(cat "$work/out")
[[ $node_version == 18.* ]] ||
  echo "check-tools: warning: node is $node_version, not Debian 12's 18.20, which CI runs the web tests on" >&2

# The browsers start and load a page.
check chromium chromium --headless --no-sandbox --disable-gpu --user-data-dir="$work/chromium" \
  --dump-dom 'data:text/html,<p>lorventi-check</p>'
grep -q lorventi-check "$work/out" || fail "chromium: it did not load a page"
mkdir "$work/firefox"
check firefox-esr env HOME="$work/firefox" firefox-esr --headless --no-remote --profile "$work/firefox" \
  --screenshot "$work/firefox.png" 'data:text/html,lorventi-check'
[ -s "$work/firefox.png" ] || fail "firefox-esr: it made no screenshot of a page"
check WebKitWebDriver WebKitWebDriver --help

# Xvfb starts (it names its display when it is ready), and WebKit's
# MiniBrowser shows a page on it: its window takes the page's title.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=
read -r -t 30 display <"$work/display" || true
[ -n "$display" ] || fail "Xvfb: $(tail -n 1 "$work/xvfb.log")"
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[ -x "$minibrowser" ] || fail "MiniBrowser: there is no $minibrowser"
DISPLAY=:$display "$minibrowser" 'data:text/html,<title>lorventi-check</title>' >"$work/minibrowser.log" 2>&1 &
pids+=($!)
shows_page() { xwininfo -display ":$display" -root -tree | grep -q '"lorventi-check"'; }
wait_for MiniBrowser $! "$work/minibrowser.log" "it showed no page on Xvfb" shows_page

# sway starts headless, as nobody when we are root (it will not run as root),
# as the Wayland tests start it.
# (Through this script's folder, which it may cross but not read.)
chmod 711 "$work"
mkdir "$work/sway"
printf 'xwayland disable\n' >"$work/sway/config"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/sway"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
chmod 700 "$work/sway"
env -i PATH="$PATH" HOME="$work/sway" XDG_RUNTIME_DIR="$work/sway" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$work/sway/config" >"$work/sway.log" 2>&1 &
pids+=($!)
sway_ready() { compgen -G "$work/sway/sway-ipc.*" >/dev/null; }
wait_for sway $! "$work/sway.log" "it did not start" sway_ready
# NOTE: wine32 of a foreign architecture (armhf, once added, can satisfy
# wine64's Recommends) makes /usr/bin/wine run that architecture's loader:
# "Exec format error" for every wine command. Said so, with the remedy.
status=0
wait "$wine" || status=$?
if [ "$status" -ne 0 ] || [ "$(tr -d '\r' <"$work/wine.out" | tail -n 1)" != hello ]; then
  why=$(grep -v '^\s*$' "$work/wine.out" | tail -n 1 || true)
  [ "$status" -ne 124 ] || why="no answer in 120 s"
  other=$(dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' 'wine32:*' 2>/dev/null |
    awk '$2 == "installed" && $1 != "wine32:i386" {print $1}' | tr '\n' ' ')
  [ -z "$other" ] || why="$why; ${other}is installed: remove it (apt-get remove ${other% })"
  fail "wine: ${why:-exit $status, and the program printed nothing}"
fi
echo "check-tools: the compilers, qemu-user, wine, node, the browsers, Xvfb and sway run"
