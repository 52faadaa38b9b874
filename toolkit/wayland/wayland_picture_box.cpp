// The picture box's drawing, as fills of the form's buffers.
#include "toolkit/wayland/wayland_picture_box.h"

#include "toolkit/sunken_frame.h"

namespace toolkit::wayland {

WaylandPictureBox::WaylandPictureBox(Canvas& canvas, const FormSettings::Picture& settings,
                                     double twips_per_pixel)
    : PictureBox(settings.back_color, settings.sunken_border ? kSunkenFramePixels : 0,
                 twips_per_pixel),
      canvas_(canvas) {}

void WaylandPictureBox::Paint(std::vector<Op>& ops) const {
  const int w = OuterWidthPixels(), h = OuterHeightPixels(), b = BorderPixels();
  ops.push_back({{b, b, InnerWidth(), InnerHeight()}, ToXrgb(BackColor())});
  if (b == 0 || w < 2 || h < 2) return;
  const auto fill = [&](Color c, int x, int y, int fw, int fh) {
    if (fw > 0 && fh > 0) ops.push_back({{x, y, fw, fh}, ToXrgb(c)});
  };
  for (const FrameBand& band : SunkenFrame(w, h))
    fill(band.color, band.x, band.y, band.width, band.height);
}

void WaylandPictureBox::ResizePixels(int, int) { canvas_.RepaintAll(); }

void WaylandPictureBox::Fill(Color color) {
  canvas_.Draw({{BorderPixels(), BorderPixels(), InnerWidth(), InnerHeight()}, ToXrgb(color)});
}

void WaylandPictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  canvas_.Draw({{BorderPixels() + pixel.column, BorderPixels() + pixel.row, 1, 1}, ToXrgb(color)});
  canvas_.Drew();
}

}  // namespace toolkit::wayland
