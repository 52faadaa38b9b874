// The Windows build under wine on a private X server: the same sky as the
// in-memory backend draws, point for point, and the click rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

// Xlib's macros after gtest's headers, which they would clash with.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "tests/x11/program_session.h"

namespace {

using namespace xtest;

Session UnderWine(const ServerOptions& options) {
  return Session(options, {"wine", LORVENTI_WIN32_EXE});
}

// The wineserver outlives its last process by a few seconds and would hand
// the next test this one's screen size: each test ends it, and waits.
class Wine : public ::testing::Test {
 protected:
  void TearDown() override { std::system("wineserver -k 2>/dev/null; wineserver -w 2>/dev/null"); }
};

TEST_F(Wine, CoversTheScreenAndDrawsTheSameSkiesPointForPoint) {
  auto s = UnderWine(Bare(1366, 768));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(s.d(), s.window(), &a));
  EXPECT_EQ(std::make_tuple(a.x, a.y, a.width, a.height), std::make_tuple(0, 0, 1366, 768));
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));
}

enum class Outcome { kExits, kWipes, kNothing };
struct WineClick {
  const char* name;
  unsigned x_button;
  std::vector<unsigned long> modifiers;
  Outcome outcome;
};

class WineClicks : public Wine, public ::testing::WithParamInterface<WineClick> {};

TEST_P(WineClicks, FollowTheClickRules) {
  const WineClick& c = GetParam();
  auto s = UnderWine(Bare(800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  Click(s.d(), c.x_button, c.modifiers);
  switch (c.outcome) {
    case Outcome::kExits:
      // Without a window manager wine can take a while to destroy a window.
      EXPECT_EQ(s.program().WaitExit(10s), 0);
      break;
    case Outcome::kWipes:
      EXPECT_TRUE(WaitFor([&] { return IsBackground(s.Canvas()); }, 2s));
      EXPECT_TRUE(s.program().Running());
      break;
    case Outcome::kNothing:
      std::this_thread::sleep_for(500ms);
      EXPECT_TRUE(s.program().Running());
      EXPECT_EQ(s.Canvas(), Reference(s.width(), s.height(), 1));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WineClicks,
                         ::testing::Values(WineClick{"Left", 1, {}, Outcome::kExits},
                                           WineClick{"ShiftLeft", 1, {XK_Shift_L}, Outcome::kWipes},
                                           WineClick{"Right", 3, {}, Outcome::kNothing}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
