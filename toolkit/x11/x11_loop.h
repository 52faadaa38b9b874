// The X11 forms' part of the shared event loop: Xlib's queue, read until the
// form is unloaded, and a sleep in poll() on the connection and on the
// ending signals' pipe.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "toolkit/event_loop.h"

namespace toolkit::x11 {

class DisplayLoop : public LoopBackend {
 public:
  explicit DisplayLoop(Display* display) : display_(display) {}

  bool DispatchPending() override;
  void Sleep(std::int64_t now_ms, std::int64_t wait_ms) override;

 protected:
  virtual void Dispatch(const XEvent& event) = 0;
  virtual bool Unloaded() const = 0;
  // An ending signal has come.
  virtual void Unload() = 0;

 private:
  Display* display_;
};

}  // namespace toolkit::x11
