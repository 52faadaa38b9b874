// The screen saver's one form: the program's sky, pass after pass, fitted to
// whatever window it is given, and ended by input where it shows in a window
// of its own.
#pragma once

#include <cstdint>

#include "sky/random.h"
#include "toolkit/toolkit.h"

namespace saver {

class Saver final : public toolkit::FormEvents {
 public:
  // The program's colours, timer and icon; no border on the form nor on its
  // picture box, so the sky covers the whole window; no pointer over it.
  static const toolkit::FormSettings& Settings();

  // ends_on_input: any key, any button, a pointer move of more than a few
  // pixels and losing activation end it. False where a daemon owns the
  // window and decides when the saver ends.
  Saver(toolkit::Form& form, bool ends_on_input) : form_(form), ends_on_input_(ends_on_input) {}

  void Load() override;
  void Timer() override;  // one drawing pass
  void MouseDown(std::int16_t button, std::int16_t shift, float x, float y) override;
  void KeyDown() override;
  void PointerMoved(int x, int y) override;
  void Deactivated() override;

 private:
  void Wake();

  toolkit::Form& form_;
  const bool ends_on_input_;
  // Where the pointer was first seen (where it rested as the window showed,
  // which every backend reports first); a move is measured from there.
  bool pointer_seen_ = false;
  int pointer_x_ = 0, pointer_y_ = 0;
  // The saver's own generator, never seeded, as the program's is: both show
  // the same skies in the same order.
  sky::Generator random_;
};

}  // namespace saver
