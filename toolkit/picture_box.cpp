// The part of the picture box every backend shares: sizes in twips and the
// mapping from logical coordinates to the pixels of the drawing area.
#include <cmath>

#include "toolkit/toolkit.h"

namespace toolkit {

int PictureBox::ToPixels(float twips) const {
  const long pixels = std::lround(static_cast<double>(twips) / twips_per_pixel_);
  return pixels < 0 ? 0 : static_cast<int>(pixels);
}

void PictureBox::SetWidth(float twips) {
  const int pixels = ToPixels(twips);
  if (pixels == outer_width_) return;
  outer_width_ = pixels;
  ResizePixels(outer_width_, outer_height_);
}

void PictureBox::SetHeight(float twips) {
  const int pixels = ToPixels(twips);
  if (pixels == outer_height_) return;
  outer_height_ = pixels;
  ResizePixels(outer_width_, outer_height_);
}

int PictureBox::InnerWidth() const {
  return outer_width_ > 2 * border_ ? outer_width_ - 2 * border_ : 0;
}
int PictureBox::InnerHeight() const {
  return outer_height_ > 2 * border_ ? outer_height_ - 2 * border_ : 0;
}

void PictureBox::Cls() { Fill(back_color_); }

void PictureBox::Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  scaled_ = true;
  scale_x1_ = x1;
  scale_y1_ = y1;
  scale_x2_ = x2;
  scale_y2_ = y2;
}

Pixel PictureBox::ToPixel(float x, float y) const {
  const int w = InnerWidth();
  const int h = InnerHeight();
  double column, row;  // before the floor
  if (scaled_) {
    column = (static_cast<double>(x) - scale_x1_) * w / (scale_x2_ - scale_x1_);
    row = (static_cast<double>(y) - scale_y1_) * h / (scale_y2_ - scale_y1_);
  } else {
    column = static_cast<double>(x) / twips_per_pixel_;
    row = static_cast<double>(y) / twips_per_pixel_;
  }
  // floor(v) lies in [0, w) exactly when v does, w being whole; and on that
  // range truncation is the floor. A point off the area (or not a number) is
  // not drawn, never wrapped or clamped.
  if (!(column >= 0 && column < w && row >= 0 && row < h)) return {};
  return {static_cast<int>(column), static_cast<int>(row), true};
}

}  // namespace toolkit
