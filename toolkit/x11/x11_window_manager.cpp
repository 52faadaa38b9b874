// The window manager: the probe, the window's properties, the state asked
// for before and after the first map, and the settle rule.
#include "toolkit/x11/x11_window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "toolkit/x11/x11_display.h"

namespace toolkit::x11 {

// --- the rules ---

void SettleCheck::Mapped(std::int64_t now_ms) {
  if (done_ || at_ >= 0) return;
  at_ = now_ms + kQuietMs;
  by_ = now_ms + kMostMs;
}

void SettleCheck::Changed(std::int64_t now_ms) {
  if (at_ >= 0) at_ = std::min(now_ms + kQuietMs, by_);
}

void SettleCheck::Done() {
  done_ = true;
  at_ = -1;
}

std::int64_t SettleCheck::Wait(std::int64_t now_ms, std::int64_t wait_ms) const {
  if (at_ < 0) return wait_ms;
  return wait_ms < 0 ? at_ - now_ms : std::min(wait_ms, at_ - now_ms);
}

std::vector<AtomId> InitialStates(FormState state, bool skip_taskbar) {
  std::vector<AtomId> states;
  // NOTE: EWMH lets the states come in any order, but dwm (6.4) looks only
  // at the first one when it takes a window on: fullscreen first.
  if (state == FormState::kMaximized) states.push_back(kNetWmStateFullscreen);
  if (skip_taskbar) states.push_back(kNetWmStateSkipTaskbar);
  return states;
}

// NOTE: EWMH window managers differ in what they make of a window that asks
// for fullscreen before it is mapped: fvwm (2.7) keeps fullscreen but drops
// skip-taskbar, and awesome (4.3) keeps fullscreen but places the window
// below its top bar, partly off the screen, until fullscreen is taken off and
// put back. So once the window manager has settled the mapped window, what it
// did is compared with what was asked, and where they differ it is asked
// again, the EWMH way for a mapped window, once: a window manager that will
// not do it is not asked over and over.
std::vector<StateRequest> AskAgain(bool fullscreen, bool covers, bool skip_taskbar_dropped) {
  std::vector<StateRequest> requests;
  if (fullscreen && !covers) requests.push_back({false, kNetWmStateFullscreen, false});
  if (!fullscreen || !covers) {
    requests.push_back({true, kNetWmStateFullscreen, skip_taskbar_dropped});
  } else if (skip_taskbar_dropped) {
    requests.push_back({true, kNetWmStateSkipTaskbar, false});
  }
  return requests;
}

// --- on the server ---

// NOTE: EWMH: a window manager that follows it names a check window of its
// own on the root and on that window itself, and lists what it supports in
// _NET_SUPPORTED. A check window left behind by a window manager that has
// gone is stale, hence the errors caught while it is read.
WindowManager::WindowManager(Display* display, int screen, const Atoms& atoms)
    : display_(display), screen_(screen), atoms_(atoms) {
  const Window root = RootWindow(display_, screen_);
  const auto check = GetProperty(display_, root, atoms_[kNetSupportingWmCheck], XA_WINDOW);
  if (check.size() != 1) return;
  std::vector<unsigned long> own;
  const bool read = NoErrorIn(display_, [&] {
    own = GetProperty(display_, check[0], atoms_[kNetSupportingWmCheck], XA_WINDOW);
  });
  if (!read || own.size() != 1 || own[0] != check[0]) return;
  const auto supported = GetProperty(display_, root, atoms_[kNetSupported], XA_ATOM);
  const auto has = [&](Atom a) {
    return std::find(supported.begin(), supported.end(), a) != supported.end();
  };
  fullscreen_ = has(atoms_[kNetWmState]) && has(atoms_[kNetWmStateFullscreen]);
  skip_taskbar_ = has(atoms_[kNetWmState]) && has(atoms_[kNetWmStateSkipTaskbar]);
}

void WindowManager::SetProperties(Window window, const FormSettings& settings, int x, int y,
                                  int width, int height) {
  // Name, class, machine and size hints in one go (ICCCM).
  std::string caption(settings.caption);
  char* list[] = {caption.data()};
  XTextProperty name{};
  const bool converted =
      Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &name) == Success;
  if (!converted) {
    // NOTE: no converter for this locale; UTF8_STRING is what EWMH-era
    // window managers read anyway.
    name.value = reinterpret_cast<unsigned char*>(caption.data());
    name.encoding = atoms_[kUtf8String];
    name.format = 8;
    name.nitems = caption.size();
  }
  XSizeHints* size = XAllocSizeHints();
  size->flags = PPosition | PSize | PWinGravity;
  size->x = x;
  size->y = y;
  size->width = width;
  size->height = height;
  size->win_gravity = NorthWestGravity;
  XClassHint* class_hint = XAllocClassHint();
  char res_name[] = "lorventi", res_class[] = "Lorventi";
  class_hint->res_name = res_name;
  class_hint->res_class = res_class;
  char* argv[] = {res_name};
  // WM_HINTS carry the initial state, so HintState writes them.
  XSetWMProperties(display_, window, &name, &name, argv, 1, size, nullptr, class_hint);
  XFree(class_hint);
  XFree(size);
  if (converted) XFree(name.value);

  XChangeProperty(display_, window, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption.data()),
                  static_cast<int>(caption.size()));
  Atom protocols[] = {atoms_[kWmDeleteWindow]};
  XSetWMProtocols(display_, window, protocols, 1);
  // EWMH asks for WM_CLIENT_MACHINE beside the pid; XSetWMProperties set it.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display_, window, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  // NOTE: _NET_WM_ICON is width, height and ARGB pixels, each item in a C
  // long however wide long is (64 bits on most systems), as Xlib passes all
  // format-32 data.
  std::vector<unsigned long> icon;
  for (const IconImage& image : settings.icon) {
    icon.push_back(static_cast<unsigned long>(image.width));
    icon.push_back(static_cast<unsigned long>(image.height));
    icon.insert(icon.end(), image.argb.begin(), image.argb.end());
  }
  if (!icon.empty())
    XChangeProperty(display_, window, atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));

  if (!settings.has_border) {
    // NOTE: Motif hints are the one convention for "no decorations" that
    // window managers (and EWMH ones alike) honour: flags, functions,
    // decorations, input mode, status; decorations 0 means none.
    constexpr unsigned long kMwmHintsDecorations = 1ul << 1;
    const unsigned long motif[5] = {kMwmHintsDecorations, 0, 0, 0, 0};
    XChangeProperty(display_, window, atoms_[kMotifWmHints], atoms_[kMotifWmHints], 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }
}

void WindowManager::HintState(Window window, FormState state, bool skip_taskbar,
                              const Monitor& monitor) {
  std::vector<Atom> net_state;
  for (const AtomId id : InitialStates(state, skip_taskbar)) net_state.push_back(atoms_[id]);
  if (state == FormState::kMaximized && !fullscreen_) CoverMonitor(window, monitor);
  XChangeProperty(display_, window, atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(net_state.data()),
                  static_cast<int>(net_state.size()));
  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = state == FormState::kMinimized ? IconicState : NormalState;
  XSetWMHints(display_, window, hints);
  XFree(hints);
}

void WindowManager::AskState(Window window, FormState state, const Monitor& monitor) {
  switch (state) {
    case FormState::kMinimized:
      XIconifyWindow(display_, window, screen_);
      break;
    case FormState::kMaximized:
      XMapRaised(display_, window);
      if (fullscreen_) {
        Send(window, true, atoms_[kNetWmStateFullscreen], 0);
      } else {
        CoverMonitor(window, monitor);
      }
      break;
    case FormState::kNormal:
      XMapRaised(display_, window);
      Send(window, false, atoms_[kNetWmStateFullscreen], 0);
      Send(window, false, atoms_[kNetWmStateMaximizedVert], atoms_[kNetWmStateMaximizedHorz]);
      break;
  }
}

// NOTE: no window manager, or one without EWMH fullscreen: the crude way, a
// window as large as its monitor at the monitor's origin. The Motif hints
// have already asked for no decorations.
void WindowManager::CoverMonitor(Window window, const Monitor& monitor) {
  XMoveResizeWindow(display_, window, XPosition(monitor.x), XPosition(monitor.y),
                    XSize(monitor.width), XSize(monitor.height));
}

void WindowManager::Send(Window window, bool add, Atom first, Atom second) {
  // EWMH: a mapped window asks the window manager through the root.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = atoms_[kNetWmState];
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(first);
  e.xclient.data.l[2] = static_cast<long>(second);
  e.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(display_, RootWindow(display_, screen_), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

WmState WindowManager::ReadState(Window window) const {
  const auto net = GetProperty(display_, window, atoms_[kNetWmState], XA_ATOM);
  const auto has = [&](AtomId id) {
    return std::find(net.begin(), net.end(), atoms_[id]) != net.end();
  };
  WmState state;
  state.hidden = has(kNetWmStateHidden);
  state.fullscreen = has(kNetWmStateFullscreen);
  state.maximized_vert = has(kNetWmStateMaximizedVert);
  state.maximized_horz = has(kNetWmStateMaximizedHorz);
  state.skips_taskbar = has(kNetWmStateSkipTaskbar);
  // ICCCM: WM_STATE's first item is the state the window manager keeps.
  const auto wm = GetProperty(display_, window, atoms_[kWmState], atoms_[kWmState]);
  state.iconic = !wm.empty() && wm[0] == IconicState;
  return state;
}

void WindowManager::AskAgainIfNotAsAsked(Window window, bool skip_taskbar, WmState& state) {
  if (!fullscreen_) return;
  state = ReadState(window);
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window child;
  XGetWindowAttributes(display_, window, &attributes);
  XTranslateCoordinates(display_, window, RootWindow(display_, screen_), 0, 0, &x, &y, &child);
  // Right on any one monitor: the window manager may know better which.
  const bool covers =
      CoversOneMonitor(ReadMonitors(display_, screen_), x, y, attributes.width, attributes.height);
  const bool dropped = skip_taskbar && skip_taskbar_ && !state.skips_taskbar;
  for (const StateRequest& r : AskAgain(state.fullscreen, covers, dropped))
    Send(window, r.add, atoms_[r.first], r.with_skip_taskbar ? atoms_[kNetWmStateSkipTaskbar] : 0);
  XFlush(display_);
}

}  // namespace toolkit::x11
