// Colours as pixel values of a visual; other than true and direct colour
// visuals need a colour cell, and the few colours we use are kept in cells.
#pragma once

#include <X11/Xlib.h>

#include <map>

#include "toolkit/toolkit.h"

namespace toolkit::x11 {

class Colours {
 public:
  Colours() = default;
  Colours(Display* display, Visual* visual, Colormap colormap)
      : display_(display), visual_(visual), colormap_(colormap) {}

  // Without a cell left, the program ends with one line.
  unsigned long Pixel(Color color);

 private:
  Display* display_ = nullptr;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  std::map<Color, unsigned long> cells_;
};

}  // namespace toolkit::x11
