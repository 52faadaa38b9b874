// The busy pause before each galaxy point.
#pragma once

#include <cstdint>

namespace sky {

// Counts from 1 to `steps`, doing nothing else: the processor stays busy for
// about one cycle a step. The empty asm makes the counter opaque to the
// optimiser, which would otherwise delete the loop as work without effect,
// while keeping it in a register (a volatile counter would cost a load and a
// store every step).
inline void BusyPause(std::uint32_t steps) {
  for (std::uint32_t i = 1; i <= steps; ++i) {
#if defined(__GNUC__) || defined(__clang__)
    asm volatile("" : "+r"(i));
#else
#error "BusyPause needs an optimisation barrier for this compiler"
#endif
  }
}

}  // namespace sky
