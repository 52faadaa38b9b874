// What the page and the program's worker send each other, as the program
// lays it out. These definitions are the only statement of the layout: the
// build runs web_wire.cpp, which writes them out for the scripts (site/wire.js,
// imported by the page's presenter, and wire_pre.js, put before the worker's
// own pre-js), so a change here reaches both sides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace toolkit::web_wire {

// One piece of the page's news, written into the program's memory by the
// worker's script (worker_pre.js) as it takes it from its queue.
struct News {
  enum Kind : std::int32_t { kNone = 0, kClick = 1, kViewport = 2, kVisibility = 3 };
  std::int32_t kind = kNone;
  std::int32_t button = 0;  // the DOM's: 0 left, 1 middle, 2 right
  std::int32_t shift = 0, ctrl = 0, alt = 0;
  std::int32_t hidden = 0;
  double css_width = 0, css_height = 0, ratio = 1;
};

// A frame the program posts: drawing commands of 32-bit words, one after
// another, each starting with its opcode. Colours are R, G, B, A in memory.
enum Op : std::uint32_t { kFill = 1, kPoint = 2 };
struct FillCommand {
  std::uint32_t op, x, y, width, height, rgba;
};
struct PointCommand {
  std::uint32_t op, x, y, rgba;
};
// x and y at the same place in both; the script reads whole words.
static_assert(offsetof(FillCommand, x) == offsetof(PointCommand, x) &&
              offsetof(FillCommand, y) == offsetof(PointCommand, y));
static_assert(sizeof(FillCommand) % sizeof(std::uint32_t) == 0 &&
              sizeof(PointCommand) % sizeof(std::uint32_t) == 0);

}  // namespace toolkit::web_wire
