// Settings for forms the tests build on the in-memory backend.
#pragma once

#include "toolkit/toolkit.h"

namespace testing_support {

inline toolkit::FormSettings TestSettings() {
  toolkit::FormSettings s{};
  s.caption = "test";
  s.back_color = 0x00400000;
  s.window_state = toolkit::FormState::kMaximized;
  s.client_width = 12855;
  s.client_height = 9750;
  s.picture = {12855, 9735, 0x00400000, true};
  s.timer = {2000, true};
  return s;
}

}  // namespace testing_support
