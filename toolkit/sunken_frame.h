// The sunken frame of the classic 3-D look round a picture box, for the
// backends that paint it themselves.
#pragma once

#include <array>

#include "toolkit/toolkit.h"

namespace toolkit {

constexpr int kSunkenFramePixels = 2;

// One band of the frame: a colour over a rectangle, in pixels from the
// picture box's top-left corner. Empty bands (a box too small) have no area.
struct FrameBand {
  Color color;
  int x, y, width, height;
};

// The frame of a box of that many pixels, in the order to paint it: grey
// outside and dark grey inside at the top and left, white outside and light
// grey inside at the bottom and right. The bottom and right edges own the
// corners they share with the top and left ones.
constexpr std::array<FrameBand, 8> SunkenFrame(int w, int h) {
  constexpr Color kOuterTopLeft = Rgb(128, 128, 128);
  constexpr Color kOuterBottomRight = Rgb(255, 255, 255);
  constexpr Color kInnerTopLeft = Rgb(64, 64, 64);
  constexpr Color kInnerBottomRight = Rgb(192, 192, 192);
  return {{
      {kOuterTopLeft, 0, 0, w - 1, 1},
      {kOuterTopLeft, 0, 0, 1, h - 1},
      {kOuterBottomRight, 0, h - 1, w, 1},
      {kOuterBottomRight, w - 1, 0, 1, h},
      {kInnerTopLeft, 1, 1, w - 3, 1},
      {kInnerTopLeft, 1, 1, 1, h - 3},
      {kInnerBottomRight, 1, h - 2, w - 2, 1},
      {kInnerBottomRight, w - 2, 1, 1, h - 2},
  }};
}

}  // namespace toolkit
