// The X11 forms' loop: events as they come, and the sleep between them.
#include "toolkit/x11/x11_loop.h"

#include <poll.h>

#include "toolkit/posix/end_signals.h"

namespace toolkit::x11 {

bool DisplayLoop::DispatchPending() {
  if (EndSignalCame()) Unload();
  // XPending flushes what we drew and reads what has come.
  while (!Unloaded() && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Dispatch(event);
  }
  return !Unloaded();
}

void DisplayLoop::Sleep(std::int64_t, std::int64_t wait_ms) {
  pollfd p[2] = {{ConnectionNumber(display_), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
  poll(p, 2, PollTimeout(wait_ms));
}

}  // namespace toolkit::x11
