// The drawing pass: its roundings, its order of random draws, its fit to the
// window, and the skies the real generator gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <initializer_list>
#include <limits>

#include "sky/sky.h"
#include "tests/test_settings.h"
#include "toolkit/memory/memory_toolkit.h"

namespace {

using toolkit::memory::Op;

// Hands out given values, then a fixed filler; counts what it handed out.
class ScriptedRandom final : public sky::RandomSource {
 public:
  ScriptedRandom(std::initializer_list<float> values, float filler = 0.5f)
      : values_(values), filler_(filler) {}
  float Next() override {
    ++draws;
    if (values_.empty()) return filler_;
    const float v = values_.front();
    values_.pop_front();
    return v;
  }
  int draws = 0;

 private:
  std::deque<float> values_;
  float filler_;
};

constexpr float kBelowOne = 0x1.fffffep-1f;  // the largest float below 1

struct Fixture {
  toolkit::FormSettings settings = testing_support::TestSettings();
  toolkit::memory::Form form{settings, {1000, 1000, 15}};

  std::vector<Op> Plots() {
    std::vector<Op> plots;
    for (const Op& op : form.Picture().Log())
      if (op.kind == Op::kPlotted) plots.push_back(op);
    return plots;
  }
};

TEST(Round, TiesGoToTheEvenNeighbour) {
  const struct {
    float in;
    std::int16_t out;
  } cases[] = {{0.0f, 0},         {0.5f, 0},       {1.5f, 2},     {2.5f, 2},
               {3.5f, 4},         {62.5f, 62},     {187.5f, 188}, {27.5f, 28},
               {499.99997f, 500}, {79.99999f, 80}, {-2.5f, -2}};
  for (const auto& c : cases) EXPECT_EQ(sky::Round(c.in), c.out) << c.in;
}

// The first galaxy's centre and size, from values that land on exact ties and
// on the extremes, read back from where its first point (radius 0) lands.
TEST(DrawSky, CentreAndSizeRoundAtTiesAndExtremes) {
  const struct {
    float cx, cy, size;
    float want_x, want_y;
    float size_probe;  // radius value that reaches exactly the wanted size
    float want_edge_x;
  } cases[] = {
      // 0.125 × 500 = 62.5 → 62; 0.375 × 500 = 187.5 → 188; 0.125 × 60 + 20 = 27.5 → 28.
      {0.125f, 0.375f, 0.125f, 62, 188, kBelowOne, 62 + 28},
      // 0 → 0; the largest value below 1 → 500 and a size of 80.
      {0.0f, kBelowOne, kBelowOne, 0, 500, kBelowOne, 0 + 80},
      // The smallest size: 0 × 60 + 20 = 20.
      {kBelowOne, 0.0f, 0.0f, 500, 0, kBelowOne, 500 + 20},
  };
  for (const auto& c : cases) {
    Fixture f;
    // centre x, centre y, size; point 1: radius 0, angle 0; point 2: full radius, angle 0.
    ScriptedRandom random{c.cx, c.cy, c.size, 0.0f, 0.0f, c.size_probe, 0.0f};
    sky::DrawSky(f.form, random);
    const auto plots = f.Plots();
    ASSERT_GE(plots.size(), 2u);
    EXPECT_EQ(plots[0].x, c.want_x);
    EXPECT_EQ(plots[0].y, c.want_y);
    EXPECT_EQ(plots[1].x, c.want_edge_x);
    EXPECT_EQ(plots[1].y, c.want_y);
  }
}

TEST(DrawSky, AngleIsFormedInDoubleAndStoredAsFloat) {
  Fixture f;
  const float r = 0.3f;
  ScriptedRandom random{0.5f, 0.5f, kBelowOne, kBelowOne, r};
  sky::DrawSky(f.form, random);
  const float angle = static_cast<float>(static_cast<double>(r) * 6.28);
  const float want_x = static_cast<float>(80.0 * std::cos(static_cast<double>(angle)) + 250.0);
  const float want_y = static_cast<float>(80.0 * std::sin(static_cast<double>(angle)) + 250.0);
  const auto plots = f.Plots();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(plots[0].x), std::bit_cast<std::uint32_t>(want_x));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(plots[0].y), std::bit_cast<std::uint32_t>(want_y));
  // The angle turns clockwise on screen: y grows downward.
  EXPECT_GT(plots[0].y, 250.0f);
}

// The n-th value (from 0) comes from a function of n.
class FunctionRandom final : public sky::RandomSource {
 public:
  explicit FunctionRandom(std::function<float(int)> f) : f_(std::move(f)) {}
  float Next() override { return f_(n_++); }

 private:
  std::function<float(int)> f_;
  int n_ = 0;
};

TEST(DrawSky, PointsBeyondAnEdgeAreNotDrawnAndDoNotWrap) {
  Fixture f;
  // The first galaxy sits at (0, 0) with size 80; each of its points is at
  // full radius, the angles sweeping the circle. Only the quarter with x and
  // y at least 0 lies on the surface. Everything after it takes 0.5: the
  // other galaxies' points all land at (225, 250), the stars at (250, 250).
  FunctionRandom random([](int n) {
    if (n < 2) return 0.0f;
    if (n < 3 + 2 * 400) return n % 2 == 1 ? kBelowOne : static_cast<float>((n - 4) / 2) / 400;
    return 0.5f;
  });
  sky::DrawSky(f.form, random);
  const auto& picture = f.form.Picture();
  const int w = picture.InnerWidth(), h = picture.InnerHeight();
  int near_corner = 0, elsewhere = 0;
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      if (picture.PixelAt(col, row) != 0x00FFFFFFu) continue;
      const double lx = col * 500.0 / w, ly = row * 500.0 / h;
      (lx <= 81 && ly <= 81 ? near_corner : elsewhere)++;
    }
  EXPECT_GT(near_corner, 50);  // about a quarter of 400 points on a ring
  EXPECT_EQ(elsewhere, 2);     // nothing wrapped round to the far edges
  EXPECT_EQ(f.Plots().size(), static_cast<std::size_t>(sky::kPlotsPerPass));
}

TEST(DrawSky, OnePassDrawsAndPlotsInTheAlgorithmsOrder) {
  Fixture f;
  f.form.Picture().Log().clear();
  ScriptedRandom random{};
  sky::DrawSky(f.form, random);
  EXPECT_EQ(random.draws, 4415);
  EXPECT_EQ(sky::kDrawsPerPass, 4415);

  const auto& log = f.form.Picture().Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front().kind, Op::kCleared);
  EXPECT_EQ(log.front().color, 0x00400000u);
  std::size_t i = 1;
  while (i < log.size() && log[i].kind == Op::kResized) ++i;
  ASSERT_LT(i, log.size());
  EXPECT_EQ(log[i].kind, Op::kScaled);
  ++i;
  const auto plots = f.Plots();
  ASSERT_EQ(plots.size(), 2200u);
  EXPECT_EQ(log.size() - i, 2200u);
  for (std::size_t p = 0; p < 2000; ++p) EXPECT_EQ(plots[p].color, toolkit::QBColor(15));
  for (std::size_t p = 2000; p < 2200; ++p) {
    EXPECT_EQ(plots[p].color, 0x00FFFFFFu);
    EXPECT_EQ(plots[p].x, 250.0f);  // stars are whole numbers: round(0.5 × 500)
  }
}

// The sequence of draws, named: a galaxy takes centre x, centre y and size,
// then radius and angle per point; a star takes x, then y.
TEST(DrawSky, StarsTakeXThenYAfterAllGalaxies) {
  Fixture f;
  // Burn the galaxies' draws with the filler, then give the first star.
  struct Tail final : sky::RandomSource {
    int n = 0;
    float Next() override {
      ++n;
      if (n == 4015 + 1) return 0.002f;  // first star x: 1
      if (n == 4015 + 2) return 0.004f;  // first star y: 2
      return 0.5f;
    }
  } tail;
  sky::DrawSky(f.form, tail);
  const auto plots = f.Plots();
  EXPECT_EQ(plots[2000].x, 1.0f);
  EXPECT_EQ(plots[2000].y, 2.0f);
}

TEST(DrawSky, FitsTheSurfaceToTheWindowUnlessMinimised) {
  const struct {
    toolkit::FormState state;
    bool resizes;
  } cases[] = {{toolkit::FormState::kNormal, true},
               {toolkit::FormState::kMaximized, true},
               {toolkit::FormState::kMinimized, false}};
  for (const auto& c : cases) {
    Fixture f;
    auto& picture = f.form.Picture();
    picture.SetWidth(300 * 15);
    picture.SetHeight(200 * 15);
    f.form.SetWindowManagerState(c.state, 640, 480);
    picture.Log().clear();
    ScriptedRandom random{};
    sky::DrawSky(f.form, random);
    EXPECT_EQ(picture.Width(), c.resizes ? 640 * 15 : 300 * 15);
    EXPECT_EQ(picture.Height(), c.resizes ? 480 * 15 : 200 * 15);
    EXPECT_EQ(picture.InnerWidth(), c.resizes ? 636 : 296);
    // Cleared and drawn all the same.
    EXPECT_EQ(picture.Log().front().kind, Op::kCleared);
    EXPECT_EQ(f.Plots().size(), 2200u);
  }
}

// A digest of everything the first passes plot: coordinates as float bit
// patterns and colours. The same value must come out of every compiler,
// optimisation level and platform.
std::uint64_t Fnv1a(std::uint64_t h, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(DrawSky, TheRealGeneratorGivesTheSameSkiesEveryRun) {
  Fixture f;
  sky::Generator generator;
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (int pass = 0; pass < 3; ++pass) {
    f.form.Picture().Log().clear();
    sky::DrawSky(f.form, generator);
    for (const Op& op : f.Plots()) {
      digest = Fnv1a(digest, std::bit_cast<std::uint32_t>(op.x));
      digest = Fnv1a(digest, std::bit_cast<std::uint32_t>(op.y));
      digest = Fnv1a(digest, op.color);
    }
  }
  EXPECT_EQ(digest, 0x4e04d708d757a72dull) << std::hex << digest;
}

TEST(Generator, IsTheStandardsUnseededMersenneTwister) {
  // The standard fixes the 10000th output of a default-constructed mt19937.
  sky::Generator generator;
  for (int i = 1; i < 10000; ++i) generator.Next();
  EXPECT_EQ(generator.Next(), static_cast<float>(4123659995u >> 8) * 0x1p-24f);
}

TEST(Generator, StaysInTheUnitInterval) {
  sky::Generator generator;
  for (int i = 0; i < 100000; ++i) {
    const float v = generator.Next();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
  }
}

}  // namespace
