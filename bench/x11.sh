#!/usr/bin/env bash
# The X11 figures, on a private Xvfb at 1920 by 1080:
#  1. the pass against a raw Xlib baseline (lorventi-x11-bench);
#  2. 20 s of the real program: wakeups per tick, CPU per pass (beside the
#     bare pauses run at the same cadence), peak memory (beside xlogo's).
# usage: bench/x11.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!")
read -r _ xvfb <&3
read -r number <&3
export DISPLAY=":$number"
trap 'kill $xvfb 2>/dev/null' EXIT

"$build/bench/lorventi-x11-bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

. bench/ten_ticks.sh
ten_ticks "$build" lorventi
if command -v xlogo >/dev/null; then
  xlogo & logo=$!
  sleep 2
  echo "xlogo: peak RSS $(field $logo VmHWM) kB"
  kill $logo
fi
