// The window manager, as the X11 form deals with it: whether one runs that
// follows EWMH and what it offers (the probe); the ICCCM, EWMH and Motif
// properties of the form's window; the state asked for, as hints before the
// first map and as messages after it; and the settle rule, by which what a
// window manager got wrong at the first map is asked for again, once. Each
// workaround names the window manager it is for. The rules that need no
// server (SettleCheck, InitialStates, AskAgain) are tested in memory.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/x11/x11_atoms.h"
#include "toolkit/x11/x11_monitors.h"

namespace toolkit::x11 {

// What the window manager says of a window.
struct WmState {
  // EWMH's _NET_WM_STATE
  bool hidden = false, fullscreen = false, maximized_vert = false, maximized_horz = false;
  bool skips_taskbar = false;
  bool iconic = false;  // ICCCM's WM_STATE
};

// When to see whether the window manager did what was asked. It has a little
// while after the first map to settle the window; each change it makes in
// that while puts the look later, up to a limit after the map. One look, at
// the first map only; the first pass comes long after.
class SettleCheck {
 public:
  static constexpr std::int64_t kQuietMs = 200, kMostMs = 1000;

  void Mapped(std::int64_t now_ms);
  void Changed(std::int64_t now_ms);
  bool Due(std::int64_t now_ms) const { return at_ >= 0 && now_ms >= at_; }
  // Looked: never again.
  void Done();
  // A wait for the loop (-1: none) cut short to when the look is due.
  std::int64_t Wait(std::int64_t now_ms, std::int64_t wait_ms) const;

 private:
  std::int64_t at_ = -1, by_ = -1;  // -1: no look to come
  bool done_ = false;
};

// The _NET_WM_STATE a window asks for before its first map, in order.
std::vector<AtomId> InitialStates(FormState state, bool skip_taskbar);

// One EWMH message for a mapped window: add or remove one or two states.
struct StateRequest {
  bool add = true;
  AtomId first = kNetWmStateFullscreen;
  bool with_skip_taskbar = false;  // skip-taskbar as the second state
  bool operator==(const StateRequest&) const = default;
};
// What a fullscreen window is asked again once the window manager has
// settled it: whether it is fullscreen, whether it covers one monitor
// exactly, and whether skip-taskbar was asked and has been dropped.
std::vector<StateRequest> AskAgain(bool fullscreen, bool covers, bool skip_taskbar_dropped);

class WindowManager {
 public:
  // Probes the root window of the screen.
  WindowManager(Display* display, int screen, const Atoms& atoms);

  // A window manager runs that can make a window fullscreen.
  bool CanFullscreen() const { return fullscreen_; }

  // The new top-level window's name, class, pid, icon and size hints (its
  // normal place and size), and no decorations unless it has a border.
  void SetProperties(Window window, const FormSettings& settings, int x, int y, int width,
                     int height);
  // Before the first map, the state is a hint to act on when it is mapped.
  void HintState(Window window, FormState state, bool skip_taskbar, const Monitor& monitor);
  // A mapped window is moved from state to state by asking.
  void AskState(Window window, FormState state, const Monitor& monitor);
  WmState ReadState(Window window) const;
  // Once settled: a window asked to be fullscreen that the window manager
  // did not make so, or not fully, is asked again; state is read anew.
  void AskAgainIfNotAsAsked(Window window, bool skip_taskbar, WmState& state);

 private:
  void Send(Window window, bool add, Atom first, Atom second);
  void CoverMonitor(Window window, const Monitor& monitor);

  Display* display_;
  int screen_;
  const Atoms& atoms_;
  bool fullscreen_ = false;    // a window manager runs and can make us fullscreen
  bool skip_taskbar_ = false;  // and it can keep us out of the taskbar
};

}  // namespace toolkit::x11
