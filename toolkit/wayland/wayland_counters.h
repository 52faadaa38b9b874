// What a Wayland form has sent the compositor, for the benchmarks.
#pragma once

#include <cstdint>

#include "toolkit/toolkit.h"

namespace toolkit {

struct WaylandCounters {
  std::uint64_t commits = 0;
  // Written into a buffer to bring it up to date with the other one.
  std::uint64_t bytes_brought_up = 0;
};

// All zero for a form that is not on Wayland.
WaylandCounters CountersOf(const Form& form);

}  // namespace toolkit
