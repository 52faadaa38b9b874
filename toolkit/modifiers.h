// The shift state MouseDown reports, from what each platform says is held.
#pragma once

#include <cstdint>

#include "toolkit/toolkit.h"

namespace toolkit {

// Only Shift, Ctrl and Alt count: the locks (Caps Lock, Num Lock) and the
// other modifiers are not modifier keys here, on any platform.
constexpr std::int16_t ShiftState(bool shift, bool ctrl, bool alt) {
  return static_cast<std::int16_t>((shift ? shift::kShift : 0) | (ctrl ? shift::kCtrl : 0) |
                                   (alt ? shift::kAlt : 0));
}

}  // namespace toolkit
