// When a screen saver showing in a window of its own wakes: a pointer that
// moves by more than a few pixels ends it, so that a table nudged or a
// trembling hand does not.
#pragma once

#include <cstdlib>

namespace saver {

// How far the pointer may wander from where it was first seen, in pixels on
// either axis, before the saver ends.
constexpr int kWakeDistance = 4;

// True when a pointer that has moved dx, dy pixels from where it was first
// seen has moved far enough to end the saver.
constexpr bool MovedFarEnough(int dx, int dy) {
  return (dx < 0 ? -dx : dx) > kWakeDistance || (dy < 0 ? -dy : dy) > kWakeDistance;
}

}  // namespace saver
