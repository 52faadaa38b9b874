# Sourced by the backends' benchmark scripts: 20 s of the real program on
# whatever display the environment names, beside the bare pauses run at the
# same cadence at the same time. Prints wakeups per tick, CPU per pass and
# peak memory.
# usage: ten_ticks BUILD_DIR LABEL [EXTRA TEXT]

# A field of /proc/PID/status.
field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
# Time on the CPU to the nanosecond, as the scheduler counts it (the clock
# ticks of /proc/PID/stat charge whole ticks to whoever they catch running),
# the same count the bare pauses read of themselves.
cpu_ms() { local s; read -r -a s < "/proc/$1/schedstat"; echo $(( s[0] / 1000000 )); }

ten_ticks() {
  local build=$1 label=$2 extra=${3:-} pid cadence switches0 cpu0 switches cpu
  "$build/window/lorventi" & pid=$!
  # From just after the first tick to just after the eleventh: ten ticks,
  # start-up left out.
  sleep 2.5
  switches0=$(field $pid voluntary_ctxt_switches) cpu0=$(cpu_ms $pid)
  "$build/bench/lorventi-pause-cadence" & cadence=$!
  sleep 20
  switches=$(( $(field $pid voluntary_ctxt_switches) - switches0 )) cpu=$(( $(cpu_ms $pid) - cpu0 ))
  echo "$label, ten ticks: $switches voluntary context switches ($((switches / 10)) a tick)," \
       "CPU $cpu ms (~$((cpu / 10)) ms a pass), peak RSS $(field $pid VmHWM) kB$extra"
  kill $pid; wait $pid 2>/dev/null || true
  wait $cadence 2>/dev/null || true
}
