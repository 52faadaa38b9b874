// The loop the X11, Wayland and web backends share.
#include "toolkit/event_loop.h"

#include <algorithm>

#include "toolkit/run_time.h"
#include "toolkit/tick_schedule.h"

namespace toolkit {

void RunEventLoop(LoopBackend& backend, FormEvents& events, const FormSettings::Timer& timer) {
  TickSchedule schedule(NowMs(), timer.interval_ms);
  while (backend.DispatchPending()) {
    const std::int64_t now = NowMs();
    if (backend.DueWork(now)) continue;
    if (timer.enabled && schedule.Due(now)) {
      schedule.Fired(now);
      backend.TickStarts();
      events.Timer();
      backend.TickDone();
      continue;
    }
    backend.Sleep(now, timer.enabled ? schedule.NextDeadline() - now : -1);
  }
}

int PollTimeout(std::int64_t wait_ms) {
  return wait_ms < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(wait_ms, 60'000));
}

}  // namespace toolkit
