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

field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ms() { local s; read -r -a s < "/proc/$1/stat"; echo $(( (s[13] + s[14]) * 1000 / $(getconf CLK_TCK) )); }
"$build/window/lorventi" & pid=$!
# From just after the first tick to just after the eleventh: ten ticks,
# start-up left out.
sleep 2.5
switches0=$(field $pid voluntary_ctxt_switches) cpu0=$(cpu_ms $pid)
# The bare pauses at the same cadence, at the same time, for comparison.
"$build/bench/lorventi-pause-cadence" &
sleep 20
switches=$(( $(field $pid voluntary_ctxt_switches) - switches0 )) cpu=$(( $(cpu_ms $pid) - cpu0 ))
echo "lorventi, ten ticks: $switches voluntary context switches ($((switches / 10)) a tick)," \
     "CPU $cpu ms (~$((cpu / 10)) ms a pass), peak RSS $(field $pid VmHWM) kB"
kill $pid; wait $pid 2>/dev/null || true
wait
if command -v xlogo >/dev/null; then
  xlogo & logo=$!
  sleep 2
  echo "xlogo: peak RSS $(field $logo VmHWM) kB"
  kill $logo
fi
