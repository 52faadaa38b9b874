// The sky's source of randomness.
#pragma once

#include <cstdint>
#include <random>

namespace sky {

// Uniform 32-bit floats in [0, 1), one after the other.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual float Next() = 0;
};

// The program's one generator. It is never seeded: std::mt19937's default
// seed and its output are fixed by the C++ standard, so every run, on every
// compiler and platform, shows the same succession of skies. The top 24 bits
// of each output make a float exactly, uniform in [0, 1); the standard
// library's distributions are avoided because their results differ between
// implementations.
class Generator final : public RandomSource {
 public:
  float Next() override { return static_cast<float>(engine_() >> 8) * 0x1p-24f; }

 private:
  std::mt19937 engine_;
};

}  // namespace sky
