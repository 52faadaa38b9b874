// The display opened, the errors on it, and its twips per pixel.
#include "toolkit/x11/x11_display.h"

#include <X11/Xresource.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "toolkit/run_time.h"

namespace toolkit::x11 {
namespace {

Window g_hosted_window = 0;
std::string g_hosted_name;
const volatile std::sig_atomic_t* g_ending = nullptr;

[[noreturn]] void GoneWindow() {
  // NOTE: a screen saver daemon (xscreensaver, xsecurelock) sends the ending
  // signal and destroys the window at once, in either order (under
  // xsecurelock the window has been seen gone first, the signal coming on
  // after it). A window gone is the end asked for when the signal has come,
  // or comes within half a second (its handler cuts the wait short).
  timespec left{0, 500'000'000};
  while (g_ending && !*g_ending && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  if (g_ending && *g_ending) std::exit(0);
  Fail(Text("the window %s to draw in has gone", {g_hosted_name}));
}

int OnIoError(Display* display) {
  Fail(Text("lost the connection to display \"%s\"", {DisplayString(display)}));
}

int OnProtocolError(Display* display, XErrorEvent* error) {
  if (g_hosted_window != 0 && error->resourceid == g_hosted_window &&
      (error->error_code == BadWindow || error->error_code == BadDrawable))
    GoneWindow();
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  Fail(Text("X error: %s (request %s.%s)",
            {text, std::to_string(error->request_code), std::to_string(error->minor_code)}));
}

// Set while NoErrorIn waits for its answers.
bool g_trapped_error = false;
int OnTrappedError(Display*, XErrorEvent*) {
  g_trapped_error = true;
  return 0;
}

}  // namespace

Display* OpenDisplay() {
  // NOTE: a write to a display that has gone away must come back as an
  // error, which Xlib reports through OnIoError, not end us with SIGPIPE;
  // the display can go while XOpenDisplay is still talking to it.
  std::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnProtocolError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) Fail(Text("cannot open display \"%s\"", {XDisplayName(nullptr)}));
  return display;
}

bool NoErrorIn(Display* display, const std::function<void()>& requests) {
  XSync(display, False);
  g_trapped_error = false;
  auto* previous = XSetErrorHandler(OnTrappedError);
  requests();
  XSync(display, False);
  XSetErrorHandler(previous);
  return !g_trapped_error;
}

void SetHostedWindow(Window window, const std::string& name,
                     const volatile std::sig_atomic_t* ending) {
  g_hosted_window = window;
  g_hosted_name = name;
  g_ending = ending;
}

void HostedWindowGone() { GoneWindow(); }

double TwipsPerPixel(Display* display) {
  // Xft.dpi is whatever someone wrote in their resources: only a number a
  // screen could have is taken (inf would make every size 0 pixels, a huge
  // one a window wider than X can carry); anything else means the normal.
  constexpr double kLeastDpi = 24, kMostDpi = 1200;
  double dpi = kNormalDpi;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value;
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double set = std::strtod(value.addr, nullptr);
        if (std::isfinite(set) && set >= kLeastDpi && set <= kMostDpi) dpi = set;
      }
      XrmDestroyDatabase(db);
    }
  }
  return kTwipsPerInch / dpi;
}

}  // namespace toolkit::x11
