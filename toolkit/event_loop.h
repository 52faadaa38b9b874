// The event loop the backends share (X11, Wayland, the web): everything that
// has come is handled, a due tick runs to its end, and otherwise the program
// sleeps (in poll() on its connection, on the web on its inbox) until
// something comes or the next deadline does. No busy waiting between ticks.
#pragma once

#include <cstdint>

#include "toolkit/toolkit.h"

namespace toolkit {

// A backend's part of the loop.
class LoopBackend {
 public:
  virtual ~LoopBackend() = default;
  // Handles everything that has come in; false once the form is unloaded.
  virtual bool DispatchPending() = 0;
  // Work of the backend's own that is due at now_ms, looked at before the
  // timer; true if there was some (the loop then starts over).
  virtual bool DueWork(std::int64_t /*now_ms*/) { return false; }
  // Right before a tick's handler runs, and right after it has returned.
  virtual void TickStarts() {}
  virtual void TickDone() {}
  // Sleeps until the connection has something to read (news comes), or until wait_ms
  // have passed (-1: the timer sets no limit) or a deadline of the
  // backend's own comes, whichever is first.
  virtual void Sleep(std::int64_t now_ms, std::int64_t wait_ms) = 0;
};

// Runs until the form is unloaded. A tick runs its pass to the end before
// any event is looked at, so ticks never nest; a deadline that passes while
// a pass runs brings the next tick as soon as the pass returns, once, and the
// ticks after it keep to the grid (TickSchedule).
void RunEventLoop(LoopBackend& backend, FormEvents& events, const FormSettings::Timer& timer);

// The timeout for poll() from a wait in milliseconds (-1: none), capped at
// a minute.
int PollTimeout(std::int64_t wait_ms);

}  // namespace toolkit
