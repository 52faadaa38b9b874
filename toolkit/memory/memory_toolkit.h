// The in-memory backend: a form whose drawing area is a pixel buffer, with a
// log of what was done to it, a manual clock and scripted clicks. Tests and
// benchmarks drive the program through it without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/toolkit.h"

namespace toolkit::memory {

struct Screen {
  int width = 1920;  // pixels
  int height = 1080;
  double twips_per_pixel = kTwipsPerNormalPixel;
};

// One operation on the picture box, as the log keeps it.
struct Op {
  enum Kind { kCleared, kResized, kScaled, kPlotted, kRefreshed } kind;
  float x = 0, y = 0;  // kPlotted: logical coordinates; kResized: outer pixels
  Color color = 0;
  bool operator==(const Op&) const = default;
};

class PictureBox final : public toolkit::PictureBox {
 public:
  PictureBox(Color back_color, int border_px, double twips_per_pixel);

  // The drawing area, row by row.
  const std::vector<Color>& Pixels() const { return pixels_; }
  Color PixelAt(int column, int row) const { return pixels_[row * InnerWidth() + column]; }

  std::vector<Op>& Log() { return log_; }
  void set_logging(bool on) { logging_ = on; }
  // Called after every plot, drawn or not; tests use it to act mid-pass.
  std::function<void()> on_plot;

  void Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) override;
  void Repaint();  // what the window system's repaint does to it

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  void FillPixels(Color color);
  void Record(Op op) {
    if (logging_) log_.push_back(op);
  }

  // Every pixel holds fill_ except those listed in touched_, so that a clear
  // costs what was drawn since the last one rather than the whole area.
  std::vector<Color> pixels_;
  Color fill_ = 0;
  std::vector<std::size_t> touched_;
  std::vector<Op> log_;
  bool logging_ = true;
};

class Form final : public toolkit::Form {
 public:
  explicit Form(const FormSettings& settings, Screen screen = {});

  FormState WindowState() const override { return state_; }
  void SetWindowState(FormState state) override;
  float Width() const override;
  float Height() const override;
  PictureBox& Picture() override { return picture_; }
  void Refresh() override;
  void Unload() override { unloaded_ = true; }
  int Show(FormEvents& events) override;

  // The clock and the script. Show runs until the form is unloaded or the
  // clock reaches the stop time, whichever comes first.
  std::int64_t Now() const { return now_; }
  void StopAt(std::int64_t ms) { stop_at_ = ms; }
  void ClickAt(std::int64_t ms, std::int16_t button, std::int16_t shift);
  // A click that arrives now, while a handler runs: it waits its turn.
  void Click(std::int16_t button, std::int16_t shift) { ClickAt(now_, button, shift); }
  // A key pressed, and the pointer seen at (x, y) in pixels of the drawing
  // area, for a form that answers any input.
  void KeyAt(std::int64_t ms);
  void PointerAt(std::int64_t ms, int x, int y);

  bool Unloaded() const { return unloaded_; }
  int Ticks() const { return ticks_; }
  // What the window manager does: the form's outer size in pixels and state.
  void SetWindowManagerState(FormState state, int width_px, int height_px);

 private:
  struct ScriptedClick {
    enum Kind { kClick, kKey, kPointer } kind;
    std::int64_t at;
    std::int16_t button = 0, shift = 0;
    int x = 0, y = 0;
  };

  const FormSettings& settings_;
  Screen screen_;
  PictureBox picture_;
  FormState state_ = FormState::kNormal;
  int width_px_, height_px_;
  std::vector<ScriptedClick> clicks_;  // all input, in the order it arrives
  std::int64_t now_ = 0;
  std::int64_t stop_at_ = INT64_MAX;
  bool unloaded_ = false;
  int ticks_ = 0;
};

}  // namespace toolkit::memory
