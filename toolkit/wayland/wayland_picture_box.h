// The picture box on the Wayland surface: it draws as operations on the
// form's buffers, and paints itself, frame and all, for a repaint.
#pragma once

#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/wayland/wayland_buffers.h"

namespace toolkit::wayland {

// What the picture box draws through: the form's buffers.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void Draw(const Op& op) = 0;
  virtual void Drew() = 0;  // after each point: the pass may send some
  virtual void RepaintAll() = 0;
};

class WaylandPictureBox final : public PictureBox {
 public:
  WaylandPictureBox(Canvas& canvas, const FormSettings::Picture& settings, double twips_per_pixel);

  // The whole picture box, frame and drawing area, as ops.
  void Paint(std::vector<Op>& ops) const;
  int OuterWidth() const { return OuterWidthPixels(); }
  int OuterHeight() const { return OuterHeightPixels(); }
  using PictureBox::SetTwipsPerPixel;

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  Canvas& canvas_;
};

}  // namespace toolkit::wayland
