// The X11 picture box: it draws on a drawable it is given, with one GC, and
// flushes the points it plots once the oldest has waited a little. In a
// window of our own it is a frame window (the sunken frame; it takes the
// clicks) round a drawing area; in a window another program owns, that
// window itself, with no frame, at whatever size the window has.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <memory>

#include "toolkit/toolkit.h"
#include "toolkit/x11/x11_colours.h"

namespace toolkit::x11 {

class PictureBox final : public toolkit::PictureBox {
 public:
  // A frame and its drawing area, made inside parent and shown at the size
  // the settings give.
  static std::unique_ptr<PictureBox> Framed(Display* display, Colours& colours, Window parent,
                                            const FormSettings::Picture& settings,
                                            double twips_per_pixel);
  // The window itself, whose size is not ours to set.
  static std::unique_ptr<PictureBox> Hosted(Display* display, Colours& colours, Window window,
                                            Color back_color, double twips_per_pixel);

  // Draws on canvas; frame, when there is one (not 0), is the window round
  // it that holds the border, and both are resized with the box.
  PictureBox(Display* display, Colours& colours, Window frame, Drawable canvas, Color back_color,
             int border_pixels, double twips_per_pixel);
  ~PictureBox() override;

  // A rectangle of the drawing area in one colour.
  void FillArea(Color color, int x, int y, int width, int height);
  // The sunken frame, if there is one.
  void DrawFrame();
  using toolkit::PictureBox::BorderPixels;
  Window frame() const { return frame_; }
  Drawable canvas() const { return canvas_; }

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  void SetForeground(Color color);

  Display* display_;
  Colours& colours_;
  Window frame_;     // 0: none
  Drawable canvas_;  // the drawing area, inside the frame
  GC gc_;
  Color foreground_ = 0;
  bool has_foreground_ = false;
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point unflushed_since_;
};

}  // namespace toolkit::x11
