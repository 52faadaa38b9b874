// Form1, the program's only window: its fixed settings, its event handlers
// and its one public method, Star.
#pragma once

#include <cstdint>

#include "sky/random.h"
#include "toolkit/toolkit.h"

namespace window {

class Form1 final : public toolkit::FormEvents {
 public:
  // The settings Form1, Picture1 and Timer1 are created with.
  static const toolkit::FormSettings& Settings();

  explicit Form1(toolkit::Form& form) : form_(form) {}

  void Load() override;
  void Timer() override;  // the Timer of Timer1: one drawing pass
  void MouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;

  // Repaints the window at once. Draws nothing itself and leaves the timer be.
  void Star();

 private:
  toolkit::Form& form_;
  // The program's one generator, set up here and nowhere else, and never
  // seeded: it carries its position from pass to pass for the program's life.
  sky::Generator random_;
};

}  // namespace window
