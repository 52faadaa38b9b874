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
#include "tools/digest/sky_digest.h"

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

TEST(DrawSky, TheFirstThousandSkiesAreTheSameEveryRunAndEverywhere) {
  Fixture f;
  // The same fold as the three passes above, which it begins with.
  EXPECT_EQ(sky_digest::OfPasses(f.form, 3), 0x4e04d708d757a72dull);
  const std::uint64_t digest = sky_digest::OfPasses(f.form, 1000);
  EXPECT_EQ(digest, 0x3e8ac76af8a05eb0ull) << std::hex << digest;
}

// Hands the real generator's values on, keeping each pass's stars' values.
class WatchedGenerator final : public sky::RandomSource {
 public:
  float Next() override {
    const float v = generator_.Next();
    if (++n_ > sky::kDrawsPerPass - 2 * sky::kStars) stars.push_back(v);
    if (n_ == sky::kDrawsPerPass) n_ = 0;
    return v;
  }
  std::vector<float> stars;  // x, y, x, y...

 private:
  sky::Generator generator_;
  int n_ = 0;
};

// Where float and double round a product differently, the thousand skies
// above tell them apart; that first happens for a star of pass 155.
TEST(DrawSky, TheThousandSkiesHoldAStarWhereFloatAndDoubleRoundApart) {
  Fixture f;
  f.form.Picture().set_logging(false);
  WatchedGenerator random;
  int first = 0;
  for (int pass = 1; pass <= 1000 && first == 0; ++pass) {
    random.stars.clear();
    sky::DrawSky<0>(f.form, random);
    for (float r : random.stars) {
      const float in_float = r * static_cast<float>(sky::kExtent);
      if (sky::Round(in_float) != std::lrint(static_cast<double>(r) * sky::kExtent)) {
        first = pass;
        EXPECT_EQ(in_float, 284.5f);
        EXPECT_EQ(sky::Round(in_float), 284);
        break;
      }
    }
  }
  EXPECT_EQ(first, 155);
}

// Random values whose float product lands on a tie where the exact product
// does not: rounding half to even in float gives one neighbour, the exact
// product (as a double would carry it) the other. Each names where its
// product goes and the point that shows it.
struct FloatTie {
  const char* name;
  float value, factor, addend;  // the product: value × factor + addend, in float
  std::int16_t want;            // its rounding
  std::function<float(int)> draws;
  int plot;  // the plot that shows it
  bool y;    // in its y rather than its x
  float want_coordinate;
};
void PrintTo(const FloatTie& c, std::ostream* os) { *os << c.name; }

class FloatTies : public ::testing::TestWithParam<FloatTie> {};

TEST_P(FloatTies, RoundTheFloatProductNotTheExactOne) {
  const FloatTie& c = GetParam();
  // The premise: a tie in float, and not in the exact product.
  const float product = c.value * c.factor + c.addend;
  ASSERT_EQ(product - std::floor(product), 0.5f);
  ASSERT_EQ(sky::Round(product), c.want);
  const double exact = static_cast<double>(c.value) * c.factor + c.addend;
  ASSERT_NE(std::lrint(exact), c.want);
  // A lone product formed in double and then stored as float is the float
  // product exactly; product and sum rounded once in double and once more to
  // float must come out apart from the float sum too.
  if (c.addend != 0) {
    ASSERT_NE(std::lrint(static_cast<float>(exact)), c.want);
  }

  Fixture f;
  FunctionRandom random(c.draws);
  sky::DrawSky(f.form, random);
  const auto plots = f.Plots();
  ASSERT_GT(plots.size(), static_cast<std::size_t>(c.plot));
  EXPECT_EQ(c.y ? plots[c.plot].y : plots[c.plot].x, c.want_coordinate);
}

// Draws in order: a galaxy's centre x, centre y and size, then radius and
// angle for each point; after all galaxies, each star's x then y. Angle 0
// puts a point at its radius to the right of the centre.
std::function<float(int)> Script(std::vector<float> first, float filler = 0.5f) {
  return [first, filler](int n) { return n < static_cast<int>(first.size()) ? first[n] : filler; };
}
std::function<float(int)> FirstStar(float x, float y) {
  constexpr int kBeforeStars = sky::kDrawsPerPass - 2 * sky::kStars;
  return [x, y](int n) { return n == kBeforeStars ? x : n == kBeforeStars + 1 ? y : 0.5f; };
}

// 0x1.9db22ep-4 × 500 is 50.5 in float, 50.5000018 exact; 0x1.10624ep-3 × 500
// is 66.5 in float, 66.5000007 exact; 0x1.333338p-4 × 60 + 20 is 24.5 in
// float, 24.5000011 exact; 0x1.b33334p-4 × 80 is 8.5 in float, 8.5000002
// exact. The largest float below 1 gives a size of 80 and a radius of the
// full size.
INSTANTIATE_TEST_SUITE_P(
    Products, FloatTies,
    ::testing::Values(FloatTie{"CentreX", 0x1.9db22ep-4f, 500, 0, 50,
                               Script({0x1.9db22ep-4f, 0.5f, 0, 0, 0}), 0, false, 50},
                      FloatTie{"CentreY", 0x1.10624ep-3f, 500, 0, 66,
                               Script({0.5f, 0x1.10624ep-3f, 0, 0, 0}), 0, true, 66},
                      FloatTie{"Size", 0x1.333338p-4f, 60, 20, 24,
                               Script({0.5f, 0.5f, 0x1.333338p-4f, kBelowOne, 0}), 0, false,
                               250 + 24},
                      FloatTie{"Radius", 0x1.b33334p-4f, 80, 0, 8,
                               Script({0.5f, 0.5f, kBelowOne, 0x1.b33334p-4f, 0}), 0, false,
                               250 + 8},
                      FloatTie{"StarX", 0x1.9db22ep-4f, 500, 0, 50, FirstStar(0x1.9db22ep-4f, 0.5f),
                               sky::kGalaxies* sky::kPointsPerGalaxy, false, 50},
                      FloatTie{"StarY", 0x1.10624ep-3f, 500, 0, 66, FirstStar(0.5f, 0x1.10624ep-3f),
                               sky::kGalaxies* sky::kPointsPerGalaxy, true, 66}),
    [](const auto& info) { return std::string(info.param.name); });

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
