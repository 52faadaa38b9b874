// The drawing pass. Every conversion below is where it is on purpose: the
// products of centres, sizes and radii are floats, the angle and the point are
// formed in double and stored as floats, and whole numbers are rounded half
// to even. Changing any of them changes the skies.
#include "sky/sky.h"

#include <cmath>

#include "sky/pause.h"

namespace sky {

std::int16_t Round(float value) {
  // lrint rounds in the current mode, which the program never changes from
  // the default: to nearest, ties to even.
  return static_cast<std::int16_t>(std::lrint(value));
}

namespace {

void FitToWindow(toolkit::Form& form, toolkit::PictureBox& picture) {
  // The state is read twice, as the window can only be one or the other; a
  // minimised window leaves the surface as it was.
  if (form.WindowState() == toolkit::FormState::kNormal) {
    picture.SetWidth(form.Width());
    picture.SetHeight(form.Height());
  }
  if (form.WindowState() == toolkit::FormState::kMaximized) {
    picture.SetWidth(form.Width());
    picture.SetHeight(form.Height());
  }
}

template <std::uint32_t PauseSteps>
void DrawGalaxy(toolkit::PictureBox& picture, RandomSource& random) {
  const std::int16_t centre_x = Round(random.Next() * static_cast<float>(kExtent));
  const std::int16_t centre_y = Round(random.Next() * static_cast<float>(kExtent));
  const std::int16_t size = Round(random.Next() * kSizeSpread + kSizeBase);
  for (int i = 0; i < kPointsPerGalaxy; ++i) {
    const std::int16_t radius = Round(random.Next() * static_cast<float>(size));
    const float angle = static_cast<float>(static_cast<double>(random.Next()) * kAngleFactor);
    BusyPause(PauseSteps);
    const double cosine = std::cos(static_cast<double>(angle));
    const double sine = std::sin(static_cast<double>(angle));
    const float x =
        static_cast<float>(static_cast<double>(radius) * cosine + static_cast<double>(centre_x));
    const float y =
        static_cast<float>(static_cast<double>(radius) * sine + static_cast<double>(centre_y));
    picture.PSet(x, y, toolkit::QBColor(kGalaxyColorIndex));
  }
}

}  // namespace

template <std::uint32_t PauseSteps>
void DrawSky(toolkit::Form& form, RandomSource& random) {
  toolkit::PictureBox& picture = form.Picture();
  picture.Cls();
  FitToWindow(form, picture);
  picture.Scale(0, 0, kExtent, kExtent);
  for (int g = 0; g < kGalaxies; ++g) DrawGalaxy<PauseSteps>(picture, random);
  for (int s = 0; s < kStars; ++s) {
    const std::int16_t x = Round(random.Next() * static_cast<float>(kExtent));
    const std::int16_t y = Round(random.Next() * static_cast<float>(kExtent));
    picture.PSet(x, y, kStarColor);
  }
}

template void DrawSky<kPauseSteps>(toolkit::Form&, RandomSource&);
template void DrawSky<0>(toolkit::Form&, RandomSource&);

}  // namespace sky
