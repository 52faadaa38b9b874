// The screen saver's settings and handlers.
#include "saver/saver.h"

#include "saver/wake.h"
#include "sky/sky.h"
#include "window/form1.h"

namespace saver {

namespace {
toolkit::FormSettings MakeSettings() {
  toolkit::FormSettings s = window::Form1::Settings();
  s.has_border = false;
  s.window_state = toolkit::FormState::kMaximized;
  s.show_in_taskbar = false;
  s.picture.sunken_border = false;
  s.hide_cursor = true;
  return s;
}
}  // namespace

const toolkit::FormSettings& Saver::Settings() {
  static const toolkit::FormSettings settings = MakeSettings();
  return settings;
}

void Saver::Load() {
  form_.SetWindowState(toolkit::FormState::kMaximized);
  form_.Picture().SetWidth(form_.Width());
  form_.Picture().SetHeight(form_.Height());
}

void Saver::Timer() { sky::DrawSky(form_, random_); }

void Saver::MouseDown(std::int16_t, std::int16_t, float, float) { Wake(); }

void Saver::KeyDown() { Wake(); }

void Saver::PointerMoved(int x, int y) {
  if (!pointer_seen_) {
    pointer_seen_ = true;
    pointer_x_ = x;
    pointer_y_ = y;
    return;
  }
  if (MovedFarEnough(x - pointer_x_, y - pointer_y_)) Wake();
}

void Saver::Deactivated() { Wake(); }

void Saver::Wake() {
  if (ends_on_input_) form_.Unload();
}

}  // namespace saver
