// Where a form's window goes on its monitor, in plain numbers: the
// normal-size window, and the corner a maximised one is given. No Windows
// type in here, so that the tests can run the rules in memory.
#pragma once

namespace toolkit::win32 {

// A rectangle as RECT has it: right and bottom are just outside.
struct Box {
  long left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

struct Corner {
  long x = 0, y = 0;
  bool operator==(const Corner&) const = default;
};

// The normal-size window of width by height: centred on the monitor (a
// window larger than it overhangs it equally on both sides), or at its
// top-left corner.
constexpr Box NormalWindow(const Box& monitor, long width, long height, bool centred) {
  const long x = centred ? monitor.left + (monitor.right - monitor.left - width) / 2 : monitor.left;
  const long y = centred ? monitor.top + (monitor.bottom - monitor.top - height) / 2 : monitor.top;
  return {x, y, x + width, y + height};
}

// Maximised, the form covers its whole monitor, taskbar included. The
// system places a maximised window from the corner of its monitor's work area
// (the monitor less the taskbar): the monitor's own corner, measured from
// there, is the monitor's less the work area's, above or left of it when the
// taskbar is at the top or on the left.
constexpr Corner MaximizedCorner(const Box& monitor, const Box& work) {
  return {monitor.left - work.left, monitor.top - work.top};
}

}  // namespace toolkit::win32
