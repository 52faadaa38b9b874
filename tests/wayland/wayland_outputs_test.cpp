// The real program on headless sway with two outputs side by side, at equal
// scales and at scales 1 and 2: fullscreen and exact on the output that has
// the focus as it starts, and exact on the other once moved there, with no
// buffers built for the old scale after the move. And on the test compositor
// at fractional scales, with logical sizes that do not scale to whole pixels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "tests/harness/program_session.h"
#include "tests/harness/wayland_compositor.h"

namespace wltest {
namespace {

using xtest::Process;
using xtest::WaitFor;

constexpr toolkit::Color kDarkBlue = 0x00400000;

struct Output {
  std::string name;
  int width, height;  // its mode: device pixels
  int scale;
};

struct TwoOutputsCase {
  const char* name;
  int scale_a, scale_b;
  bool start_on_b;
};
void PrintTo(const TwoOutputsCase& c, std::ostream* os) { *os << c.name; }

class TwoOutputs : public ::testing::TestWithParam<TwoOutputsCase> {};

TEST_P(TwoOutputs, FullscreenAndExactOnTheFocusedOneThenOnTheOtherOnceMoved) {
  const TwoOutputsCase& c = GetParam();
  const Output a{"HEADLESS-1", 1024, 768, c.scale_a}, b{"HEADLESS-2", 1280, 720, c.scale_b};
  const Output& first = c.start_on_b ? b : a;
  const Output& second = c.start_on_b ? a : b;
  for (const Output* o : {&first, &second})
    xtest::Reference(o->width, o->height, o == &first ? 1 : 2, 15.0 / o->scale);
  Sway sway(a.width, a.height, a.scale);
  sway.AddOutput(b.width, b.height, b.scale, a.width / a.scale);
  sway.Message({"focus", "output", first.name});
  sway.MakeCurrent();
  setenv("WAYLAND_DEBUG", "1", 1);  // the trace that tells the buffers' sizes
  Process program({LORVENTI_EXE}, std::nullopt);
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(WaitFor(
      [&] { return sway.Tree().find("\"app_id\": \"lorventi\"") != std::string::npos; }, 10s))
      << program.Stderr();
  const auto shown = Clock::now();

  // Pass `pass` exactly on that output, in its device pixels, frame and all.
  const auto shows_sky = [&](const Output& o, int pass) -> ::testing::AssertionResult {
    const Image want = xtest::Reference(o.width, o.height, pass, 15.0 / o.scale);
    std::this_thread::sleep_until(shown + std::chrono::milliseconds(2000 * pass + 100));
    Image seen;
    const bool ok = WaitFor(
        [&] {
          seen = sway.Screen(o.name);
          return seen.width == o.width && Inside(seen) == want && HasTheSunkenFrame(seen);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            shown + std::chrono::milliseconds(2000 * pass + 1800) - Clock::now()),
        50ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pass " << pass << " on " << o.name << ": "
           << (seen.width == o.width ? xtest::Differences(Inside(seen), want) : -1)
           << " pixels differ (screen " << seen.width << "x" << seen.height << ")";
  };

  ASSERT_TRUE(shows_sky(first, 1));
  const std::size_t before_move = BuffersCreated(program.Stderr()).size();
  sway.Message({"[app_id=\"lorventi\"]", "move", "container", "to", "output", second.name});
  EXPECT_TRUE(shows_sky(second, 2));
  // The first output shows its empty workspace, nothing of the program.
  const Image left = sway.Screen(first.name);
  long ours = 0;
  for (const toolkit::Color p : left.pixels) ours += p != left.pixels.front() || p == kDarkBlue;
  EXPECT_EQ(ours, 0) << first.name << " still shows some of the program";
  const auto sizes = BuffersCreated(program.Stderr());
  ASSERT_GT(sizes.size(), before_move) << "no buffers for the new output";
  for (std::size_t i = before_move; i < sizes.size(); ++i)
    EXPECT_EQ(sizes[i], std::make_pair(second.width, second.height))
        << "a buffer of " << sizes[i].first << "x" << sizes[i].second << " after the move";
  EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Sway, TwoOutputs,
    ::testing::Values(TwoOutputsCase{"EqualScalesStartingOnTheFirst", 1, 1, false},
                      TwoOutputsCase{"EqualScalesStartingOnTheSecond", 1, 1, true},
                      TwoOutputsCase{"FromScale1ToScale2", 1, 2, false},
                      TwoOutputsCase{"FromScale2ToScale1", 1, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FractionalCase {
  const char* name;
  int width, height;  // logical pixels
  int scale120;       // the preferred scale, in 120ths
};
void PrintTo(const FractionalCase& c, std::ostream* os) { *os << c.name; }

class FractionalScales : public ::testing::TestWithParam<FractionalCase> {};

// The buffer is the logical size times the scale rounded to the nearest
// device pixel, as the fractional-scale protocol asks: a pixel less and the
// compositor stretches the sky across the output, a pixel more and it
// shrinks it. The sky on it is exact at that many twips a device pixel.
TEST_P(FractionalScales, TheBufferIsTheLogicalSizeScaledAndRoundedAndTheSkyExactOnIt) {
  const FractionalCase& c = GetParam();
  const double scale = c.scale120 / 120.0;
  const int want_w = static_cast<int>(std::lround(c.width * scale));
  const int want_h = static_cast<int>(std::lround(c.height * scale));
  TestCompositor compositor(c.width, c.height, {"--scale120", std::to_string(c.scale120)});
  compositor.MakeCurrent();
  Process program({LORVENTI_EXE}, std::nullopt);
  ASSERT_TRUE(compositor.Said("mapped", 10s)) << program.Stderr();
  const auto shown = Clock::now();
  std::this_thread::sleep_until(shown + 2100ms);
  const double twips = 15.0 / scale;
  const Image want = xtest::Reference(want_w, want_h, 1, twips);
  Image seen;
  const bool ok = WaitFor(
      [&] {
        seen = compositor.Screen();
        return seen.width == want_w && seen.height == want_h && Inside(seen) == want &&
               HasTheSunkenFrame(seen);
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(shown + 3800ms - Clock::now()), 50ms);
  EXPECT_TRUE(ok) << "a buffer of " << seen.width << "x" << seen.height << " for " << want_w << "x"
                  << want_h << ", "
                  << (seen.width == want_w && seen.height == want_h
                          ? xtest::Differences(Inside(seen), want)
                          : -1)
                  << " pixels differ";
  EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(
    TestCompositor, FractionalScales,
    ::testing::Values(FractionalCase{"OneAndAHalfOn1365x767", 1365, 767, 180},
                      FractionalCase{"OneAndAQuarterOn1023x767", 1023, 767, 150},
                      FractionalCase{"OneAndThreeQuartersOn1366x769", 1366, 769, 210}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wltest
