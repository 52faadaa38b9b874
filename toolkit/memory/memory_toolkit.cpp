// The in-memory backend.
#include "toolkit/memory/memory_toolkit.h"

#include <algorithm>
#include <cmath>

#include "toolkit/tick_schedule.h"

namespace toolkit::memory {

namespace {
// The same 2-pixel sunken frame the desktop backends draw.
constexpr int kSunkenBorderPixels = 2;

int TwipsToPixels(float twips, double twips_per_pixel) {
  return static_cast<int>(std::lround(twips / twips_per_pixel));
}
}  // namespace

PictureBox::PictureBox(Color back_color, int border_px, double twips_per_pixel)
    : toolkit::PictureBox(back_color, border_px, twips_per_pixel) {}

void PictureBox::ResizePixels(int outer_width, int outer_height) {
  // A resized window shows its background until something is drawn again.
  fill_ = BackColor();
  pixels_.assign(static_cast<std::size_t>(InnerWidth()) * InnerHeight(), fill_);
  touched_.clear();
  Record({Op::kResized, static_cast<float>(outer_width), static_cast<float>(outer_height), 0});
}

void PictureBox::Fill(Color color) {
  FillPixels(color);
  Record({Op::kCleared, 0, 0, color});
}

void PictureBox::FillPixels(Color color) {
  if (color == fill_) {
    for (std::size_t i : touched_) pixels_[i] = color;
  } else {
    std::fill(pixels_.begin(), pixels_.end(), color);
    fill_ = color;
  }
  touched_.clear();
}

void PictureBox::Plot(float x, float y, Pixel pixel, Color color) {
  if (pixel.visible) {
    const std::size_t i = static_cast<std::size_t>(pixel.row) * InnerWidth() + pixel.column;
    pixels_[i] = color;
    touched_.push_back(i);
  }
  Record({Op::kPlotted, x, y, color});
  if (on_plot) on_plot();
}

void PictureBox::Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  toolkit::PictureBox::Scale(x1, y1, x2, y2);
  Record({Op::kScaled, static_cast<float>(x2 - x1), static_cast<float>(y2 - y1), 0});
}

void PictureBox::Repaint() {
  FillPixels(BackColor());
  Record({Op::kRefreshed});
}

Form::Form(const FormSettings& settings, Screen screen)
    : settings_(settings),
      screen_(screen),
      picture_(settings.picture.back_color,
               settings.picture.sunken_border ? kSunkenBorderPixels : 0, screen.twips_per_pixel),
      width_px_(TwipsToPixels(settings.client_width, screen.twips_per_pixel)),
      height_px_(TwipsToPixels(settings.client_height, screen.twips_per_pixel)) {
  picture_.SetWidth(settings.picture.width);
  picture_.SetHeight(settings.picture.height);
  picture_.Log().clear();
  SetWindowState(settings.window_state);
}

void Form::SetWindowState(FormState state) {
  state_ = state;
  if (state == FormState::kMaximized) {
    width_px_ = screen_.width;
    height_px_ = screen_.height;
  }
}

void Form::SetWindowManagerState(FormState state, int width_px, int height_px) {
  state_ = state;
  width_px_ = width_px;
  height_px_ = height_px;
}

float Form::Width() const { return static_cast<float>(width_px_ * screen_.twips_per_pixel); }
float Form::Height() const { return static_cast<float>(height_px_ * screen_.twips_per_pixel); }

void Form::Refresh() { picture_.Repaint(); }

void Form::ClickAt(std::int64_t ms, std::int16_t button, std::int16_t shift) {
  clicks_.push_back({ScriptedClick::kClick, ms, button, shift});
}

void Form::KeyAt(std::int64_t ms) { clicks_.push_back({ScriptedClick::kKey, ms}); }

void Form::PointerAt(std::int64_t ms, int x, int y) {
  clicks_.push_back({ScriptedClick::kPointer, ms, 0, 0, x, y});
}

int Form::Show(FormEvents& events) {
  events.Load();
  TickSchedule timer(now_, settings_.timer.interval_ms);
  while (!unloaded_) {
    // Events are taken in the order they arrived; a tick that is due comes
    // after the clicks that arrived before its deadline.
    auto click = std::min_element(
        clicks_.begin(), clicks_.end(),
        [](const ScriptedClick& a, const ScriptedClick& b) { return a.at < b.at; });
    const std::int64_t tick_at =
        settings_.timer.enabled ? std::max(now_, timer.NextDeadline()) : INT64_MAX;
    if (click != clicks_.end() && click->at <= tick_at) {
      if (click->at > stop_at_) break;
      now_ = std::max(now_, click->at);
      const ScriptedClick c = *click;
      clicks_.erase(click);
      switch (c.kind) {
        case ScriptedClick::kClick:
          events.MouseDown(c.button, c.shift, 0, 0);
          break;
        case ScriptedClick::kKey:
          events.KeyDown();
          break;
        case ScriptedClick::kPointer:
          events.PointerMoved(c.x, c.y);
          break;
      }
    } else {
      if (tick_at > stop_at_ || tick_at == INT64_MAX) break;
      now_ = tick_at;
      timer.Fired(now_);
      ++ticks_;
      events.Timer();
    }
  }
  if (!unloaded_ && stop_at_ != INT64_MAX) now_ = std::max(now_, stop_at_);
  return 0;
}

}  // namespace toolkit::memory
