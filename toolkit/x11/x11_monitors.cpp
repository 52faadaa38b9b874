// The monitors of an X screen: RandR 1.5 monitors (which take in those made
// with `xrandr --setmonitor`), else Xinerama's heads, else the whole screen.
#include "toolkit/x11/x11_monitors.h"

#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace toolkit::x11 {

std::optional<Monitor> ChooseMonitor(const std::vector<Monitor>& monitors,
                                     std::optional<Point> pointer) {
  if (monitors.empty()) return std::nullopt;
  if (pointer) {
    const auto holds = [&](const Monitor& m) {
      return pointer->x >= m.x && pointer->x - m.x < m.width && pointer->y >= m.y &&
             pointer->y - m.y < m.height;
    };
    // Monitors can overlap (a laptop mirrored to a projector): of those that
    // hold the pointer the primary, else the largest, else the first listed.
    std::optional<Monitor> best;
    const auto area = [](const Monitor& m) { return static_cast<long>(m.width) * m.height; };
    for (const Monitor& m : monitors) {
      if (!holds(m)) continue;
      if (!best || (m.primary && !best->primary) ||
          (m.primary == best->primary && area(m) > area(*best)))
        best = m;
    }
    if (best) return best;
  }
  const auto primary =
      std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  return primary != monitors.end() ? *primary : monitors.front();
}

Point CentredOn(const Monitor& monitor, int width, int height) {
  // A window larger than its monitor sticks out on both sides.
  const auto centred = [](int origin, int room, int size) { return origin + (room - size) / 2; };
  return {centred(monitor.x, monitor.width, width), centred(monitor.y, monitor.height, height)};
}

bool CoversOneMonitor(const std::vector<Monitor>& monitors, int x, int y, int width, int height) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) {
    return m.x == x && m.y == y && m.width == width && m.height == height;
  });
}

namespace {

std::vector<Monitor> RandrMonitors(Display* display, int screen) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || (major == 1 && minor < 5) || major < 1)
    return {};
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, RootWindow(display, screen), True, &count);
  std::vector<Monitor> monitors;
  for (int i = 0; info && i < count; ++i)
    if (info[i].width > 0 && info[i].height > 0)
      monitors.push_back(
          {info[i].x, info[i].y, info[i].width, info[i].height, info[i].primary != 0});
  if (info) XRRFreeMonitors(info);
  return monitors;
}

std::vector<Monitor> XineramaMonitors(Display* display) {
  int event_base = 0, error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display))
    return {};
  int count = 0;
  XineramaScreenInfo* info = XineramaQueryScreens(display, &count);
  std::vector<Monitor> monitors;
  // Xinerama names no primary head.
  for (int i = 0; info && i < count; ++i)
    if (info[i].width > 0 && info[i].height > 0)
      monitors.push_back({info[i].x_org, info[i].y_org, info[i].width, info[i].height, false});
  if (info) XFree(info);
  return monitors;
}

}  // namespace

std::vector<Monitor> ReadMonitors(Display* display, int screen) {
  if (auto monitors = RandrMonitors(display, screen); !monitors.empty()) return monitors;
  if (auto monitors = XineramaMonitors(display); !monitors.empty()) return monitors;
  return {{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen), true}};
}

Monitor ProgramMonitor(Display* display, int screen) {
  std::optional<Point> pointer;
  Window root, child;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  // False: the pointer is on another screen of the display.
  if (XQueryPointer(display, RootWindow(display, screen), &root, &child, &root_x, &root_y, &x, &y,
                    &mask))
    pointer = Point{root_x, root_y};
  return *ChooseMonitor(ReadMonitors(display, screen), pointer);
}

}  // namespace toolkit::x11
