// The bare pauses of one pass, once every 2000 ms like the program's ticks,
// ten times: the CPU a pass costs when it is nothing but its pause. Run
// beside the real program (bench/x11.sh) so both see the same machine.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "sky/pause.h"
#include "sky/sky.h"

int main() {
  timespec start, end;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  constexpr int kTicks = 10;
  for (int tick = 0; tick < kTicks; ++tick) {
    for (int i = 0; i < sky::kGalaxies * sky::kPointsPerGalaxy; ++i)
      sky::BusyPause(sky::kPauseSteps);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  std::printf("bare pauses, once every 2 s: %.1f ms of CPU a pass\n", ms / kTicks);
}
