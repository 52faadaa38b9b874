#!/usr/bin/env bash
# The Wayland figures, on a private headless sway at 1920 by 1080 (run as
# nobody when we are root, as sway will not run as root), in one run:
#  1. the pass on Wayland: beyond its pause, commits and bytes per pass
#     (lorventi-wayland-bench), beside the X11 backend's on a private Xvfb;
#  2. 20 s of the real program: wakeups per tick, CPU per pass (beside the
#     bare pauses run at the same cadence), peak memory.
# usage: bench/wayland.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")

runtime=$(mktemp -d /tmp/lorventi-bench-XXXXXX)
printf 'output HEADLESS-1 mode 1920x1080 scale 1\nxwayland disable\n' > "$runtime/config"
as=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$runtime"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as[@]}" sway -c "$runtime/config" \
  >/dev/null 2>&1 & sway=$!
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
trap 'kill $sway $xvfb 2>/dev/null; wait $sway 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do [ -S "$runtime/wayland-1" ] && break; sleep 0.1; done
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1
unset DISPLAY SWAYSOCK WAYLAND_SOCKET

"$build/bench/lorventi-wayland-bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true
DISPLAY=":$number" "$build/bench/lorventi-x11-bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_filter='our_pass_without_pause'

. bench/ten_ticks.sh
ten_ticks "$build" "lorventi on sway" " (two 1920x1080 buffers: $((2 * 1920 * 1080 * 4 / 1024)) kB)"
