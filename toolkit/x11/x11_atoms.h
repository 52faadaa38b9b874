// The atoms the X11 form names (ICCCM, EWMH and Motif), interned together
// once, and window properties read as lists of 32-bit items.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace toolkit::x11 {

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kWmState,
  kNetWmState,
  kNetWmStateFullscreen,
  kNetWmStateSkipTaskbar,
  kNetWmStateHidden,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmName,
  kNetWmIcon,
  kNetWmPid,
  kNetSupportingWmCheck,
  kNetSupported,
  kMotifWmHints,
  kUtf8String,
  kAtomCount
};

class Atoms {
 public:
  // All of them in one round trip.
  explicit Atoms(Display* display);
  Atom operator[](AtomId id) const { return atoms_[id]; }

 private:
  Atom atoms_[kAtomCount];
};

// A window property as a list of 32-bit items, which Xlib hands over in C
// longs. Empty if the window has no such property of that type.
std::vector<unsigned long> GetProperty(Display* display, Window window, Atom property, Atom type);

}  // namespace toolkit::x11
