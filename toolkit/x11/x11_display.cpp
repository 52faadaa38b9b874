// What the X11 forms share.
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
}  // namespace

void HostedWindowGone() { GoneWindow(); }

int OnIoError(Display* display) {
  Fail(Text("lost the connection to display \"%s\"", {DisplayString(display)}));
}

void SetHostedWindow(Window window, const std::string& name,
                     const volatile std::sig_atomic_t* ending) {
  g_hosted_window = window;
  g_hosted_name = name;
  g_ending = ending;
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

unsigned long PixelFor(Display* display, Visual* visual, Colormap colormap,
                       std::map<Color, unsigned long>& cells, Color color) {
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    const auto channel = [](std::uint8_t value, unsigned long mask) {
      if (mask == 0) return 0ul;
      int shift = 0, bits = 0;
      while (!((mask >> shift) & 1)) ++shift;
      while ((mask >> (shift + bits)) & 1) ++bits;
      return ((static_cast<unsigned long>(value) * ((1ul << bits) - 1) + 127) / 255) << shift;
    };
    return channel(Red(color), visual->red_mask) | channel(Green(color), visual->green_mask) |
           channel(Blue(color), visual->blue_mask);
  }
  if (auto it = cells.find(color); it != cells.end()) return it->second;
  XColor xc{};
  xc.red = static_cast<unsigned short>(Red(color) * 257);
  xc.green = static_cast<unsigned short>(Green(color) * 257);
  xc.blue = static_cast<unsigned short>(Blue(color) * 257);
  if (!XAllocColor(display, colormap, &xc)) Fail(Text("no colour cell left"));
  return cells[color] = xc.pixel;
}

double TwipsPerPixel(Display* display_) {
  // Xft.dpi is whatever someone wrote in their resources: only a number a
  // screen could have is taken (inf would make every size 0 pixels, a huge
  // one a window wider than X can carry); anything else means 96.
  constexpr double kLeastDpi = 24, kMostDpi = 1200;
  double dpi = kNormalDpi;
  if (const char* resources = XResourceManagerString(display_)) {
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
