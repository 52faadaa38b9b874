// The program on the small wlroots test compositor: the click rules through
// a real seat, the sky on 1.5x device pixels, and the failures a compositor
// can cause on purpose.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/click_table.h"
#include "tests/harness/program_session.h"
#include "tests/harness/wayland_compositor.h"

namespace wltest {
namespace {

using xtest::Process;
using xtest::WaitFor;

constexpr int kWidth = 640, kHeight = 480;  // logical pixels
constexpr toolkit::Color kDarkBlue = 0x00400000;

class OnTestCompositor {
 public:
  explicit OnTestCompositor(const std::vector<std::string>& options = {})
      : compositor_(kWidth, kHeight, options) {
    compositor_.MakeCurrent();
    program_ = std::make_unique<Process>(std::vector<std::string>{LORVENTI_EXE}, std::nullopt);
  }

  void WaitShown() {
    if (!compositor_.Said("mapped", 10s))
      throw std::runtime_error("no window: " + program_->Stderr());
    shown_at_ = Clock::now();
  }

  // Waits until the client's buffer shows the sky of that pass exactly.
  ::testing::AssertionResult ShowsSky(int pass, double twips_per_pixel = 15) {
    std::this_thread::sleep_until(shown_at_ + std::chrono::milliseconds(2000 * pass + 100));
    Image seen, want;
    const bool ok = WaitFor(
        [&] {
          seen = compositor_.Screen();
          if (seen.width < 4) return false;
          want = xtest::Reference(seen.width, seen.height, pass, twips_per_pixel);
          return Inside(seen) == want;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            shown_at_ + std::chrono::milliseconds(2000 * pass + 1800) - Clock::now()),
        50ms);
    if (ok) return ::testing::AssertionSuccess();
    const Image inside = Inside(seen);
    const Image before = xtest::Reference(seen.width, seen.height, pass - 1, twips_per_pixel);
    const auto lit = std::count_if(inside.pixels.begin(), inside.pixels.end(),
                                   [](toolkit::Color c) { return c != kDarkBlue; });
    return ::testing::AssertionFailure()
           << "pass " << pass << ": " << xtest::Differences(inside, want) << " pixels differ on "
           << seen.width << "x" << seen.height << " (" << xtest::Differences(inside, before)
           << " from the sky before, " << lit << " not the background) at "
           << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown_at_)
                  .count()
           << " ms";
  }

  TestCompositor& compositor() { return compositor_; }
  Process& program() { return *program_; }

 private:
  TestCompositor compositor_;
  std::unique_ptr<Process> program_;
  Clock::time_point shown_at_;
};

bool Wiped(const Image& screen) {
  if (screen.width < 4) return false;
  const Image inside = Inside(screen);
  for (auto c : inside.pixels)
    if (c != kDarkBlue) return false;
  // The frame stays.
  return screen.At(0, 0) == toolkit::Rgb(128, 128, 128) &&
         screen.At(screen.width - 1, screen.height - 1) == toolkit::Rgb(255, 255, 255);
}

// The click table (tests/click_table.h), all of it, as commands to the test
// compositor's seat. Buttons are evdev codes: left 272, right 273, middle
// 274; keys a 30, Escape 1, Return 28. Modifier names are the keymap's:
// Shift, Control, Mod1 (Alt), Lock (Caps Lock), Mod2 (Num Lock); the second
// list is the locked ones. Positions are logical pixels.
std::vector<std::string> SeatCommands(const clicks::Case& c) {
  std::vector<std::string> commands;
  std::string held, locked;
  const auto add = [](std::string& list, const char* name) {
    list += (list.empty() ? "" : "+") + std::string(name);
  };
  if (c.modifiers & clicks::kShift) add(held, "Shift");
  if (c.modifiers & clicks::kControl) add(held, "Control");
  if (c.modifiers & clicks::kAlt) add(held, "Mod1");
  if (c.lock == clicks::Lock::kCaps) add(locked, "Lock");
  if (c.lock == clicks::Lock::kNum) add(locked, "Mod2");
  if (!held.empty() || !locked.empty())
    commands.push_back("mods " + (held.empty() ? "-" : held) + " " +
                       (locked.empty() ? "-" : locked));
  if (c.how == clicks::How::kAfterFocusLeft) commands.push_back("unfocus");
  const std::string at = [&] {
    switch (c.where) {
      case clicks::Where::kTopLeftCorner:
        return " 0 0";
      case clicks::Where::kBottomRightCorner:
        return " 639.5 479.5";
      case clicks::Where::kLeftFrame:
        return " 1 240";
      case clicks::Where::kTopFrame:
        return " 213 1";
      case clicks::Where::kMiddle:
        break;
    }
    return " 320 240";
  }();
  const char* button = c.button == clicks::Button::kLeft     ? "272"
                       : c.button == clicks::Button::kRight  ? "273"
                       : c.button == clicks::Button::kMiddle ? "274"
                                                             : nullptr;
  if (c.button == clicks::Button::kWheelUp || c.button == clicks::Button::kWheelDown) {
    commands.push_back(c.button == clicks::Button::kWheelUp ? "wheel up" : "wheel down");
  } else if (!button) {
    commands.push_back(c.key == clicks::Key::kA        ? "key 30"
                       : c.key == clicks::Key::kEscape ? "key 1"
                                                       : "key 28");
  } else if (c.how == clicks::How::kPressHeld) {
    commands.push_back(std::string("press ") + button + at);
  } else if (c.how == clicks::How::kReleaseOnly) {
    commands.push_back(std::string("release ") + button);
  } else {
    commands.push_back(std::string("click ") + button + at);
  }
  return commands;
}

class Input : public ::testing::TestWithParam<clicks::Case> {};

TEST_P(Input, FollowsTheClickRules) {
  OnTestCompositor s;
  s.WaitShown();
  ASSERT_TRUE(s.ShowsSky(1));
  for (const auto& c : SeatCommands(GetParam())) s.compositor().Command(c);
  switch (GetParam().outcome) {
    case clicks::Outcome::kExits:
      EXPECT_EQ(s.program().WaitExit(2s), 0);
      EXPECT_EQ(s.program().Stderr(), "");
      break;
    case clicks::Outcome::kWipes:
      EXPECT_TRUE(WaitFor([&] { return Wiped(s.compositor().Screen()); }, 1s));
      // And the ticking goes on: the next pass's sky comes. That is pass 3
      // when the click came after pass 2 began (a busy machine's late
      // click), which then wiped pass 2.
      EXPECT_TRUE(s.ShowsSky(2) || s.ShowsSky(3));
      break;
    case clicks::Outcome::kNothing:
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(s.ShowsSky(1));
      EXPECT_TRUE(s.ShowsSky(2));
      EXPECT_TRUE(s.program().Running());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Clicks, Input,
                         ::testing::ValuesIn(clicks::CasesWithin({.frame = true, .held = true})),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FractionalScale, OneAndAHalfGivesTheSkyExactOnTheDevicePixels) {
  OnTestCompositor s({"--scale120", "180"});
  s.WaitShown();
  // 640 by 480 logical pixels are 960 by 720 of the device's, 10 twips each.
  EXPECT_TRUE(s.ShowsSky(1, 10));
  EXPECT_EQ(s.compositor().Screen().width, 960);
  EXPECT_TRUE(s.ShowsSky(2, 10));
}

TEST(TestCompositorFailures, NoSharedMemoryIsOneLineAndStatusOne) {
  OnTestCompositor s({"--no-shm"});
  EXPECT_EQ(s.program().WaitExit(5s), 1);
  EXPECT_EQ(s.program().Stderr(),
            "lorventi: the Wayland compositor offers no shared memory (wl_shm)\n");
}

TEST(TestCompositorFailures, AProtocolErrorNamesTheInterfaceAndCode) {
  OnTestCompositor s;
  s.WaitShown();
  s.compositor().Command("error");
  EXPECT_EQ(s.program().WaitExit(1s), 1);
  EXPECT_EQ(s.program().Stderr(), "lorventi: Wayland protocol error: xdg_surface error 1\n");
}

TEST(TestCompositorFailures, AProtocolErrorMidPassIsCaughtWithinASecond) {
  OnTestCompositor s;
  s.WaitShown();
  std::this_thread::sleep_for(2010ms);
  s.compositor().Command("error");
  EXPECT_EQ(s.program().WaitExit(1s), 1);
  EXPECT_EQ(s.program().Stderr(), "lorventi: Wayland protocol error: xdg_surface error 1\n");
}

// libwayland takes WAYLAND_SOCKET before WAYLAND_DISPLAY and never falls
// back: the line names the socket it tried, not the display that works.
TEST(TestCompositorFailures, AStaleWaylandSocketBesideAWorkingDisplayIsNamed) {
  TestCompositor compositor(kWidth, kHeight);
  compositor.MakeCurrent();
  setenv("WAYLAND_SOCKET", "99", 1);  // no such descriptor
  Process program({LORVENTI_EXE}, std::nullopt);
  EXPECT_EQ(program.WaitExit(5s), 1);
  EXPECT_EQ(program.Stderr(),
            "lorventi: no Wayland compositor with xdg-shell on WAYLAND_SOCKET=99 (taken before "
            "WAYLAND_DISPLAY \"" +
                compositor.socket() + "\"), and no X display (DISPLAY is not set)\n");
  unsetenv("WAYLAND_SOCKET");
}

TEST(TestCompositorFailures, ACompositorWithoutXdgShellLeavesItToX11) {
  TestCompositor compositor(kWidth, kHeight, {"--no-xdg-shell"});
  compositor.MakeCurrent();
  xtest::XServer server(xtest::Bare(640, 480));
  Process program({LORVENTI_EXE}, server.name());
  EXPECT_TRUE(WaitFor(
      [&] { return xtest::FindViewableWindow(server.display(), program.pid()).has_value(); }, 10s))
      << program.Stderr();
  EXPECT_TRUE(program.Running());
}

unsigned long Commits(TestCompositor& compositor) {
  unsigned long n = 0;
  std::sscanf(compositor.Command("commits").c_str(), "ok %lu", &n);
  return n;
}

// The galaxies build up on screen while a pass draws, from a few commits a
// pass rather than one a point (2,200 points). The compositor counts what
// each commit changed: a screen grab could miss a pass as short as this.
TEST(TestCompositorBuffers, TheSkyBuildsUpOnScreenFromAFewCommitsAPass) {
  OnTestCompositor s;
  s.WaitShown();
  const auto shown = Clock::now();
  std::this_thread::sleep_until(shown + 1500ms);
  const unsigned long before = Commits(s.compositor());
  ASSERT_TRUE(s.ShowsSky(1));
  std::this_thread::sleep_until(shown + 3500ms);
  std::istringstream changes(s.compositor().Command("changes " + std::to_string(before)));
  std::string ok;
  changes >> ok;
  ASSERT_EQ(ok, "ok");
  // The first pass's clear finds the screen clear already: every commit
  // that changed something put points on it.
  unsigned long pass = 0, with_points = 0, changed;
  while (changes >> changed) {
    ++pass;
    with_points += changed > 0;
  }
  EXPECT_GE(with_points, 2u) << "no screen between the clear and the finished sky";
  EXPECT_GE(pass, 2u);
  EXPECT_LE(pass, 40u);
}

// The compositor keeps every buffer until the next commit and then looks
// whether it changed meanwhile: the client must wait for the release.
TEST(TestCompositorBuffers, NoBufferIsWrittenWhileTheCompositorHoldsIt) {
  OnTestCompositor s;
  s.WaitShown();
  ASSERT_TRUE(s.ShowsSky(1));
  s.compositor().Command("mods Shift -");
  s.compositor().Command("click 272 320 240");
  ASSERT_TRUE(WaitFor([&] { return Wiped(s.compositor().Screen()); }, 1s));
  ASSERT_TRUE(s.ShowsSky(2));
  unsigned long checks = 0, violations = 0;
  ASSERT_EQ(
      std::sscanf(s.compositor().Command("checks").c_str(), "ok %lu %lu", &checks, &violations), 2);
  EXPECT_GE(checks, 5u);  // each pass commits a few times
  EXPECT_EQ(violations, 0u);
}

// The compositor stops reading for a second and a half across the first
// pass: every point still arrives, and the next pass comes on time.
TEST(TestCompositorBuffers, ACompositorThatStallsAcrossAPassLosesNothing) {
  OnTestCompositor s;
  s.WaitShown();
  const auto shown = Clock::now();
  std::this_thread::sleep_until(shown + 1900ms);
  s.compositor().Command("stall 1500");
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));
}

// A compositor that never gives a buffer back: the program can show nothing
// new, but it must not wait for it, in a pass or between them.
TEST(TestCompositorBuffers, BuffersNeverReleasedHangNothing) {
  OnTestCompositor s({"--keep-buffers"});
  s.WaitShown();
  std::this_thread::sleep_for(4500ms);  // two passes
  ASSERT_TRUE(s.program().Running()) << s.program().Stderr();
  s.compositor().Command("close");
  EXPECT_EQ(s.program().WaitExit(1s), 0);
}

// --- the seat and the toplevel as their protocols ask ---

struct CursorSeen {
  unsigned long enters = 0, set = 0;
  int scale = 0, width = 0;
};
CursorSeen Cursor(TestCompositor& compositor) {
  CursorSeen c;
  std::sscanf(compositor.Command("cursor").c_str(), "ok %lu %lu %d %d", &c.enters, &c.set, &c.scale,
              &c.width);
  return c;
}

struct CursorCase {
  const char* name;
  std::vector<std::string> options;
  int scale;  // the cursor's: the surface's, rounded up
};
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CursorOnEnter : public ::testing::TestWithParam<CursorCase> {};

// The theme's arrow at the surface's scale, set again on every enter.
TEST_P(CursorOnEnter, IsSetOnEveryEnterAtTheSurfacesScale) {
  OnTestCompositor s(GetParam().options);
  s.WaitShown();
  CursorSeen c;
  EXPECT_TRUE(WaitFor([&] { return (c = Cursor(s.compositor())).set == 1; }, 2s))
      << c.enters << " enters, " << c.set << " cursors set";
  EXPECT_EQ(c.scale, GetParam().scale);
  EXPECT_GT(c.width, 0);
  s.compositor().Command("reenter");
  EXPECT_TRUE(WaitFor([&] { return (c = Cursor(s.compositor())).set == 2; }, 2s))
      << c.enters << " enters, " << c.set << " cursors set";
  EXPECT_EQ(c.enters, 2u);
  EXPECT_TRUE(s.program().Running()) << s.program().Stderr();
}

INSTANTIATE_TEST_SUITE_P(Scales, CursorOnEnter,
                         ::testing::Values(CursorCase{"One", {}, 1},
                                           CursorCase{"OneAndAHalf", {"--scale120", "180"}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that goes is released (wl_seat version 5), and the modifiers
// held go with the keyboard: Shift held as the keyboard goes makes no wipe
// of a later click.
TEST(TestCompositorSeat, DevicesThatGoAreReleasedAndTheirModifiersForgotten) {
  OnTestCompositor s;
  s.WaitShown();
  const auto devices = [&](const char* want) {
    return WaitFor([&] { return s.compositor().Command("devices") == want; }, 2s);
  };
  EXPECT_TRUE(devices("ok 1 1"));
  s.compositor().Command("caps keyboard");
  EXPECT_TRUE(devices("ok 0 1")) << "the pointer is not released";
  s.compositor().Command("caps both");
  EXPECT_TRUE(devices("ok 1 1"));
  s.compositor().Command("mods Shift -");
  s.compositor().Command("caps pointer");
  EXPECT_TRUE(devices("ok 1 0")) << "the keyboard is not released";
  s.compositor().Command("click 272 320 240");
  EXPECT_EQ(s.program().WaitExit(2s), 0) << "a Shift held on a keyboard that is gone";
}

// A seat whose global goes (its input side restarted, the seat given to
// another user) and a new one announced later: the old is released with its
// devices, and Shift held on it is forgotten; the new one is bound, and the
// click rules hold on it.
TEST(TestCompositorSeat, ASeatThatGoesIsReleasedAndOneAnnouncedLaterIsUsed) {
  OnTestCompositor s;
  s.WaitShown();
  const auto says = [&](const char* command, const char* want) {
    return WaitFor([&] { return s.compositor().Command(command) == want; }, 2s);
  };
  s.compositor().Command("mods Shift -");
  s.compositor().Command("seat remove");
  EXPECT_TRUE(says("seats", "ok 0")) << "the seat is not released";
  EXPECT_TRUE(says("devices", "ok 0 0")) << "its devices are not released";
  s.compositor().Command("seat add");
  ASSERT_TRUE(says("seats", "ok 1")) << "the new seat is not bound";
  ASSERT_TRUE(says("devices", "ok 1 1")) << "the new seat's devices are not taken";
  s.compositor().Command("focus");
  // The clicks well before the next pass, as the seat came back before the
  // first.
  ASSERT_TRUE(s.ShowsSky(1));
  s.compositor().Command("mods Shift -");
  s.compositor().Command("click 272 320 240");
  EXPECT_TRUE(WaitFor([&] { return Wiped(s.compositor().Screen()); }, 1s)) << "no repaint";
  s.compositor().Command("mods - -");
  s.compositor().Command("click 272 320 240");
  EXPECT_EQ(s.program().WaitExit(2s), 0) << s.program().Stderr();
}

// xdg-decoration: the decoration goes before its toplevel, however the
// window closes.
TEST(TestCompositorClose, TheDecorationIsDestroyedBeforeItsToplevel) {
  for (const char* how : {"close", "click 272 320 240"}) {
    OnTestCompositor s;
    s.WaitShown();
    s.compositor().Command(how);
    EXPECT_EQ(s.program().WaitExit(2s), 0) << how;
    EXPECT_EQ(s.compositor().Command("decorations"), "ok 1 0") << how;
  }
}

TEST(TestCompositorClose, ACloseRequestEndsItWithZero) {
  OnTestCompositor s;
  s.WaitShown();
  s.compositor().Command("close");
  EXPECT_EQ(s.program().WaitExit(2s), 0);
}

}  // namespace
}  // namespace wltest
