// Form1's settings and handlers.
#include "window/form1.h"

#include "resources/icon.h"
#include "sky/sky.h"

namespace window {

namespace {
constexpr toolkit::Color kDarkBlue = 0x00400000;

toolkit::FormSettings MakeSettings() {
  toolkit::FormSettings s{};
  s.caption = "Лорвенти";
  s.back_color = kDarkBlue;
  s.has_border = false;  // BorderStyle 0: no border, no title bar
  s.window_state = toolkit::FormState::kMaximized;
  s.show_in_taskbar = false;
  s.center_on_screen = true;  // StartUpPosition 2
  s.client_width = 12855;     // twips: 857 by 650 pixels at 96 dpi
  s.client_height = 9750;
  s.icon = resources::AppIcon();
  s.picture = {
      .width = 12855,
      .height = 9735,
      .back_color = kDarkBlue,
      .sunken_border = true,  // the toolkit's default: fixed single, 3-D
  };
  s.timer = {.interval_ms = 2000, .enabled = true};
  return s;
}
}  // namespace

const toolkit::FormSettings& Form1::Settings() {
  static const toolkit::FormSettings settings = MakeSettings();
  return settings;
}

void Form1::Load() {
  form_.SetWindowState(toolkit::FormState::kMaximized);
  form_.Picture().SetWidth(form_.Width());
  form_.Picture().SetHeight(form_.Height());
}

void Form1::Timer() { sky::DrawSky(form_, random_); }

void Form1::MouseDown(std::int16_t button, std::int16_t shift, float, float) {
  // Shift alone turns a left click into Star; a left click with any other
  // modifiers (none, Ctrl, Alt, or Shift with either) closes the window.
  if (button != toolkit::button::kLeft) return;
  if (shift == toolkit::shift::kShift) {
    Star();
  } else {
    form_.Unload();
  }
}

void Form1::Star() { form_.Refresh(); }

}  // namespace window
