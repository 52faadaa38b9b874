// The window toolkit the program is written against: a form, the picture box
// on it, the form's timer and its events. Backends implement it; nothing here
// knows a platform.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace toolkit {

// 0x00BBGGRR: red in the low byte.
using Color = std::uint32_t;

constexpr Color Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Color{r} | (Color{g} << 8) | (Color{b} << 16);
}
constexpr std::uint8_t Red(Color c) { return c & 0xFF; }
constexpr std::uint8_t Green(Color c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t Blue(Color c) { return (c >> 16) & 0xFF; }

// The standard 16-colour palette, by index.
constexpr Color kPalette16[16] = {
    Rgb(0, 0, 0),       Rgb(0, 0, 128),   Rgb(0, 128, 0),   Rgb(0, 128, 128),
    Rgb(128, 0, 0),     Rgb(128, 0, 128), Rgb(128, 128, 0), Rgb(192, 192, 192),
    Rgb(128, 128, 128), Rgb(0, 0, 255),   Rgb(0, 255, 0),   Rgb(0, 255, 255),
    Rgb(255, 0, 0),     Rgb(255, 0, 255), Rgb(255, 255, 0), Rgb(255, 255, 255),
};
constexpr Color QBColor(int index) { return kPalette16[index & 15]; }

// Twips in an inch: the settings' sizes are twips, and a backend's pixels
// are as many twips as its screen's dots per inch make them.
inline constexpr int kTwipsPerInch = 1440;

enum class FormState : std::int16_t { kNormal = 0, kMinimized = 1, kMaximized = 2 };

// Mouse buttons and the shift state, as MouseDown reports them.
namespace button {
constexpr std::int16_t kLeft = 1;
constexpr std::int16_t kRight = 2;
constexpr std::int16_t kMiddle = 4;
}  // namespace button
namespace shift {
constexpr std::int16_t kShift = 1;
constexpr std::int16_t kCtrl = 2;
constexpr std::int16_t kAlt = 4;
}  // namespace shift

// One image of an icon: width by height pixels, 0xAARRGGBB, rows top down.
struct IconImage {
  int width;
  int height;
  std::span<const std::uint32_t> argb;
};

// The fixed settings a form is created with. Sizes are in twips.
struct FormSettings {
  std::string_view caption;  // UTF-8
  Color back_color;
  bool has_border;  // false: no border and no title bar
  FormState window_state;
  bool show_in_taskbar;
  bool center_on_screen;              // where the normal-size window goes
  float client_width, client_height;  // the normal-size window's client area
  std::span<const IconImage> icon;

  struct Picture {
    float width, height;  // until the program sizes it
    Color back_color;
    bool sunken_border;  // the fixed single border in the 3-D look
  } picture;

  struct Timer {
    int interval_ms;
    bool enabled;
  } timer;

  // No pointer shown over the form (a screen saver); else the system's arrow.
  bool hide_cursor = false;
};

// The drawing surface. It keeps no copy of what is drawn: every point goes
// straight to the screen, and a repaint shows only the background colour.
//
// Coordinates: until Scale is called they are twips from the top-left corner
// of the drawing area; after Scale, the given corners span the drawing area,
// each axis on its own. A point maps to pixel column floor((x - x1) * w /
// (x2 - x1)) and row likewise, computed in double, where w by h is the drawing
// area inside the border; a point outside it is not drawn.
// Where a logical point lands in the drawing area.
struct Pixel {
  int column = 0, row = 0;
  bool visible = false;  // false: off the drawing area, not drawn
};

class PictureBox {
 public:
  virtual ~PictureBox() = default;

  // Outer size, border included, in twips.
  float Width() const { return static_cast<float>(outer_width_ * twips_per_pixel_); }
  float Height() const { return static_cast<float>(outer_height_ * twips_per_pixel_); }
  void SetWidth(float twips);
  void SetHeight(float twips);

  void Cls();
  virtual void Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
  void PSet(float x, float y, Color color) { Plot(x, y, ToPixel(x, y), color); }
  Pixel ToPixel(float x, float y) const;

  Color BackColor() const { return back_color_; }
  // The drawing area in pixels.
  int InnerWidth() const;
  int InnerHeight() const;

 protected:
  PictureBox(Color back_color, int border_px, double twips_per_pixel)
      : back_color_(back_color), border_(border_px), twips_per_pixel_(twips_per_pixel) {}

  // The backend's part: make the surface this many pixels outside (border
  // included); fill the drawing area; plot one point, where it is visible.
  virtual void ResizePixels(int outer_width, int outer_height) = 0;
  virtual void Fill(Color color) = 0;
  virtual void Plot(float x, float y, Pixel pixel, Color color) = 0;

  void SetTwipsPerPixel(double twips_per_pixel) { twips_per_pixel_ = twips_per_pixel; }
  int OuterWidthPixels() const { return outer_width_; }
  int OuterHeightPixels() const { return outer_height_; }
  int BorderPixels() const { return border_; }

 private:
  int ToPixels(float twips) const;

  Color back_color_;
  int border_;
  double twips_per_pixel_;
  int outer_width_ = 0;
  int outer_height_ = 0;
  bool scaled_ = false;
  double scale_x1_ = 0, scale_y1_ = 0, scale_x2_ = 0, scale_y2_ = 0;
};

// What the program answers. Each is called on the one thread, one at a time,
// and runs to completion before the next event is looked at.
class FormEvents {
 public:
  virtual ~FormEvents() = default;
  virtual void Load() = 0;
  virtual void Timer() = 0;  // the form's timer ticked
  virtual void MouseDown(std::int16_t button, std::int16_t shift, float x, float y) = 0;

  // Input beyond the picture box's clicks, for a form that answers any input
  // (a screen saver). Backends that cannot see one never call it.
  virtual void KeyDown() {}
  // The pointer is at (x, y), in pixels of the form's drawing area.
  virtual void PointerMoved(int /*x*/, int /*y*/) {}
  // The window lost the keyboard focus / activation.
  virtual void Deactivated() {}
};

// A top-level window holding one picture box that covers it, and one timer.
class Form {
 public:
  virtual ~Form() = default;

  virtual FormState WindowState() const = 0;
  virtual void SetWindowState(FormState state) = 0;
  // Outer size in twips.
  virtual float Width() const = 0;
  virtual float Height() const = 0;
  virtual PictureBox& Picture() = 0;

  // Repaints the window and its picture box at once.
  virtual void Refresh() = 0;
  // Closes the window and stops the timer; Show then returns.
  virtual void Unload() = 0;

  // Raises Load, shows the window, starts the timer and runs the event loop
  // until the form is unloaded. Returns the program's exit status.
  virtual int Show(FormEvents& events) = 0;
};

}  // namespace toolkit
