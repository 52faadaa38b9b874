// The drawing pass: wipes the picture box and draws a new sky on it.
#pragma once

#include <cstdint>

#include "sky/random.h"
#include "toolkit/toolkit.h"

namespace sky {

constexpr int kGalaxies = 5;
constexpr int kPointsPerGalaxy = 400;
constexpr int kStars = 200;
constexpr std::int16_t kExtent = 500;          // the logical square, both axes
constexpr float kSizeBase = 20;                // smallest galaxy size
constexpr float kSizeSpread = 60;              // sizes run from 20 to 80
constexpr double kAngleFactor = 6.28;          // a little short of 2 pi
constexpr std::uint32_t kPauseSteps = 30'000;  // before every galaxy point
constexpr int kGalaxyColorIndex = 15;          // white, of the 16-colour palette
constexpr toolkit::Color kStarColor = 0x00FFFFFF;

// Random values one pass takes, and points it plots.
constexpr int kDrawsPerPass = kGalaxies * (3 + 2 * kPointsPerGalaxy) + 2 * kStars;
constexpr int kPlotsPerPass = kGalaxies * kPointsPerGalaxy + kStars;

// One pass on the form's picture box, from the clear to the last star,
// without yielding. The program
// draws with the full pause; the benchmark also builds it with none, to see
// what the pass costs beyond it.
template <std::uint32_t PauseSteps = kPauseSteps>
void DrawSky(toolkit::Form& form, RandomSource& random);

extern template void DrawSky<kPauseSteps>(toolkit::Form&, RandomSource&);
extern template void DrawSky<0>(toolkit::Form&, RandomSource&);

// Rounds to the nearest whole number, ties to even, as a 16-bit integer.
std::int16_t Round(float value);

}  // namespace sky
