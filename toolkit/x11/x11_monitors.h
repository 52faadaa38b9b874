// The monitors of an X screen, and which of them is the program's: the one
// that a window of ours covers when fullscreen and is centred on otherwise.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace toolkit::x11 {

struct Monitor {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

struct Point {
  int x = 0, y = 0;
};

// The one that holds the pointer (of several, the primary, else the
// largest), else the primary, else the first; nothing for an empty list.
std::optional<Monitor> ChooseMonitor(const std::vector<Monitor>& monitors,
                                     std::optional<Point> pointer);

// Where a window of that size sits centred on it (its top left corner).
Point CentredOn(const Monitor& monitor, int width, int height);

// Whether a window at that place and size covers one of them exactly.
bool CoversOneMonitor(const std::vector<Monitor>& monitors, int x, int y, int width, int height);

// The screen's monitors from RandR 1.5, else from Xinerama, else the screen
// itself as the one monitor: never empty.
std::vector<Monitor> ReadMonitors(Display* display, int screen);

// The monitor the program belongs to, chosen as it starts.
Monitor ProgramMonitor(Display* display, int screen);

}  // namespace toolkit::x11
