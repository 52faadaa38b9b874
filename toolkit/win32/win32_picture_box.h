// The picture box on Windows: a child window with the 3-D client edge, drawn
// on straight through GDI, keeping nothing to repaint from.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "toolkit/toolkit.h"

namespace toolkit::win32 {

inline COLORREF ToColorRef(Color c) { return RGB(Red(c), Green(c), Blue(c)); }

// The border is what the system draws round a window's client area.
int MeasureBorder(HWND window);

class Win32PictureBox final : public PictureBox {
 public:
  Win32PictureBox(HWND window, int border, double twips_per_pixel, Color back_color)
      : PictureBox(back_color, border, twips_per_pixel), window_(window) {}

  HWND window() const { return window_; }
  void UseTwipsPerPixel(double tpp) { SetTwipsPerPixel(tpp); }
  int Border() const { return BorderPixels(); }

  // The same window and state with another border: the outer size in pixels
  // and the logical corners carry over.
  std::unique_ptr<Win32PictureBox> WithBorder(int border, double twips_per_pixel) const;

  void Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) override;

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  // Each point goes straight to the window: no copy is kept to repaint from.
  void Plot(float, float, Pixel pixel, Color color) override;

 private:
  HWND window_;
  std::optional<std::array<std::int16_t, 4>> scale_;
  bool adopting_ = false;
};

}  // namespace toolkit::win32
