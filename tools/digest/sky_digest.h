// A digest of the skies: every point that passes of the program's own
// generator plot, coordinates as float bit patterns and colours, folded into
// 64 bits (FNV-1a). Every compiler, optimisation level and platform must
// give the same value.
#pragma once

#include <cstdint>
#include <cstring>

#include "sky/sky.h"
#include "toolkit/memory/memory_toolkit.h"

namespace sky_digest {

// A float's bit pattern (std::bit_cast, which emscripten 3.1.6's library
// lacks).
inline std::uint32_t Bits(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

inline std::uint64_t Fold(std::uint64_t h, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The first `passes` skies, drawn on that form without the pause (which
// changes no point). `each` hears the digest so far after every pass, so
// that two builds that disagree can say at which pass they part.
inline std::uint64_t OfPasses(toolkit::memory::Form& form, int passes,
                              void (*each)(int pass, std::uint64_t digest) = nullptr) {
  sky::Generator generator;
  std::uint64_t digest = 0xcbf29ce484222325ull;
  auto& log = form.Picture().Log();
  for (int pass = 0; pass < passes; ++pass) {
    log.clear();
    sky::DrawSky<0>(form, generator);
    for (const toolkit::memory::Op& op : log) {
      if (op.kind != toolkit::memory::Op::kPlotted) continue;
      digest = Fold(digest, Bits(op.x));
      digest = Fold(digest, Bits(op.y));
      digest = Fold(digest, op.color);
    }
    if (each) each(pass + 1, digest);
  }
  log.clear();
  return digest;
}

}  // namespace sky_digest
