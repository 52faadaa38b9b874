// A user's hands on the server (XTest), and what a test asks of its
// windows: which is the program's, its frame, its place, its properties.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

namespace xtest {
std::vector<Window> ViewableWindows(Display* d, pid_t pid) {
  std::vector<Window> found, queue{DefaultRootWindow(d)};
  // Top-level windows may sit inside a window manager's frame: look down
  // the tree for the ones carrying the pid.
  while (!queue.empty()) {
    const Window w = queue.back();
    queue.pop_back();
    const auto pids = Property32(d, w, "_NET_WM_PID", XA_CARDINAL);
    // A process may own windows that are never shown (wine's IME window,
    // a hidden owner): look on past them.
    if (pids.size() == 1 && static_cast<pid_t>(pids[0]) == pid) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable)
        found.push_back(w);
      continue;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) queue.push_back(children[i]);
      if (children) XFree(children);
    }
  }
  return found;
}

std::optional<Window> FindViewableWindow(Display* d, pid_t pid) {
  const std::vector<Window> found = ViewableWindows(d, pid);
  if (found.empty()) return std::nullopt;
  return found.front();
}

Window FrameOf(Display* d, Window w) {
  const Window root = DefaultRootWindow(d);
  while (true) {
    Window r, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &count)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

std::tuple<int, int, int, int> RootGeometry(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

void MovePointer(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
}

void WarpPointer(Display* d, int x, int y) {
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
  XSync(d, False);
}

void Click(Display* d, unsigned x_button, const std::vector<unsigned long>& modifier_keysyms) {
  for (auto k : modifier_keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  XTestFakeButtonEvent(d, x_button, True, CurrentTime);
  XTestFakeButtonEvent(d, x_button, False, CurrentTime);
  for (auto k : modifier_keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
  XSync(d, False);
}

void PressKey(Display* d, unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

bool CoverAndUncover(Display* d, const Rect& r) {
  // Red on any visual: a colour map's display gives it a cell.
  XColor red{};
  red.red = 0xFFFF;
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &red);
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = red.pixel;
  const Window w = XCreateWindow(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.width),
                                 static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(d, w);
  XSync(d, False);
  const bool seen = WaitFor(
      [&] {
        const Image shown = Grab(d, r.x, r.y, r.width, r.height);
        return std::all_of(shown.pixels.begin(), shown.pixels.end(),
                           [](toolkit::Color c) { return c == toolkit::Rgb(255, 0, 0); });
      },
      5s, 5ms);
  XDestroyWindow(d, w);
  XSync(d, False);
  return seen;
}

Image WithRect(Image image, const Rect& r, toolkit::Color color) {
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, image.height); ++y)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, image.width); ++x)
      image.pixels[static_cast<std::size_t>(y) * image.width + x] = color;
  return image;
}

bool DifferOutside(const Image& a, const Image& b, const Rect& r) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (!inside && a.At(x, y) != b.At(x, y)) return true;
    }
  return false;
}

std::vector<unsigned long> Property32(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, A(d, name), 0, 1 << 20, False, type, &actual, &format, &count,
                         &remaining, &data) == Success &&
      actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

std::string PropertyString(Display* d, Window w, const char* name, const char* type) {
  Atom actual;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::string s;
  if (XGetWindowProperty(d, w, A(d, name), 0, 1 << 16, False, A(d, type), &actual, &format, &count,
                         &remaining, &data) == Success &&
      format == 8 && data)
    s.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return s;
}

std::vector<std::string> AtomNames(Display* d, const std::vector<unsigned long>& atoms) {
  std::vector<std::string> names;
  for (auto a : atoms) {
    char* n = XGetAtomName(d, static_cast<Atom>(a));
    names.emplace_back(n ? n : "");
    if (n) XFree(n);
  }
  return names;
}

void SendClientMessage(Display* d, Window w, const char* type, std::vector<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = A(d, type);
  e.xclient.format = 32;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

}  // namespace xtest
