// The atoms by name, and property reads.
#include "toolkit/x11/x11_atoms.h"

namespace toolkit::x11 {
namespace {

const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_SUPPORTED",
    "_MOTIF_WM_HINTS",
    "UTF8_STRING",
};

}  // namespace

Atoms::Atoms(Display* display) {
  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, atoms_);
}

std::vector<unsigned long> GetProperty(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                         &count, &remaining, &data) == Success &&
      actual_type == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

}  // namespace toolkit::x11
