// The real program under the window managers people run, each as a new user
// would have it (its default configuration, a home of its own, a session bus
// where it wants one): the window covers the screen with nothing of the
// desktop showing, the sky is drawn point for point, and the clicks and the
// window manager's own close do what they should.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

// Xlib (through the session) after gtest's headers, which its macros would
// clash with.
#include "tests/harness/program_session.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace xtest;

using namespace std::chrono_literals;

struct Desktop {
  const char* name;
  std::vector<std::string> command;  // empty: openbox, as the other tests run it
  // How its user closes a window when it takes no EWMH close request: keys
  // held and pressed, the last one pressed.
  std::vector<unsigned long> close_keys;
  std::chrono::milliseconds settle = 1s;
  // What it makes of a window that asks to be fullscreen and out of the
  // taskbar before it is mapped, if not that: the program asks again, with
  // that many EWMH state requests, and what it keeps then.
  int asked_again = 0;
  bool keeps_skip_taskbar = true;
  // Its compositor, on Xvfb, can leave points of a pass off the screen until
  // the next pass, though the window holds them all (ForeignPixels): the sky
  // is then checked in the window, and the screen for anything else.
  bool screen_may_miss_points = false;
  // It composites (holds EWMH's compositing manager selection).
  bool composites = false;
};

void PrintTo(const Desktop& desktop, std::ostream* os) { *os << desktop.name; }

ServerOptions On(const Desktop& desktop) {
  ServerOptions o(1280, 800);
  o.hear_root_messages = true;
  if (desktop.command.empty()) {
    o.window_manager = true;
    return o;
  }
  WindowManager wm{desktop.name, desktop.command, {}, desktop.settle, {}};
  if (std::string(desktop.name) == "i3") wm.home_files = {{".config/i3/config", I3Configuration()}};
  o.other_window_manager = wm;
  return o;
}

bool Supports(Display* d, const char* atom) {
  const auto supported =
      AtomNames(d, Property32(d, DefaultRootWindow(d), "_NET_SUPPORTED", XA_ATOM));
  return std::find(supported.begin(), supported.end(), atom) != supported.end();
}

std::vector<std::string> NetWmState(Display* d, Window w) {
  return AtomNames(d, Property32(d, w, "_NET_WM_STATE", XA_ATOM));
}

class UnderWindowManager : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    // The references first: the program ticks while they are made.
    Reference(1280, 800, 1);
  }
  Session Start() {
    return Session(On(GetParam()), {LORVENTI_EXE}, GetParam().screen_may_miss_points);
  }
};

// What a lagging compositor may show of the first pass, and what is
// something else on the screen: a 10x8 screen, its frame and one point.
TEST(ForeignPixels, OnlyPointsNotYetShownAreThePrograms) {
  const Image want = [] {
    Image image{10, 8, std::vector<toolkit::Color>(80, kDarkBlue)};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x)
        if (x < kFrame || y < kFrame || x >= 10 - kFrame || y >= 8 - kFrame)
          image.pixels[y * 10 + x] = toolkit::Rgb(128, 128, 128);
    image.pixels[3 * 10 + 4] = 0x00FFFFFF;
    return image;
  }();
  const auto with = [&](int x, int y, toolkit::Color c) {
    Image image = want;
    image.pixels[y * 10 + x] = c;
    return image;
  };
  const struct {
    const char* what;
    Image seen;
    long foreign;
  } cases[] = {
      {"the sky as drawn", want, 0},
      {"its point not yet shown", with(4, 3, kDarkBlue), 0},
      {"a title's pixel over the sky", with(5, 2, toolkit::Rgb(200, 200, 200)), 1},
      {"a point that is not the sky's", with(6, 5, 0x00FFFFFF), 1},
      {"the frame showing the sky's background", with(0, 4, kDarkBlue), 1},
      {"a point the wrong colour", with(4, 3, toolkit::Rgb(0, 0, 255)), 1},
      {"another size", Image{10, 7, std::vector<toolkit::Color>(70, kDarkBlue)}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ForeignPixels(c.seen, want), c.foreign) << c.what;
}

TEST_P(UnderWindowManager, CoversTheScreenWithNothingElseShowingAndDrawsTheSky) {
  auto s = Start();
  ASSERT_TRUE(s.ShowsSky(1));
  Display* d = s.d();
  const auto screen = std::make_tuple(0, 0, s.width(), s.height());
  EXPECT_EQ(RootGeometry(d, s.window()), screen);
  EXPECT_EQ(RootGeometry(d, FrameOf(d, s.window())), screen);
  const bool composited = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != None;
  RecordProperty("composited", composited ? "yes" : "no");
  if (GetParam().composites) {
    EXPECT_TRUE(composited);
  }
  // No bar, title or panel on top of it: the screen is the program's alone.
  const Image want = WholeScreen(s.width(), s.height(), 1);
  const auto look = s.ScreenWhileSkyUp(1, want, 0, 0, s.width(), s.height());
  ASSERT_GE(look.differ, 0) << "the first sky was gone before the screen was looked at";
  if (GetParam().screen_may_miss_points) {
    RecordProperty("screen_pixels_differing", std::to_string(look.differ));
    // Points not yet shown, never a bar or a title.
    EXPECT_EQ(ForeignPixels(look.image, want), 0) << "pixels on the screen not the program's";
  } else {
    EXPECT_EQ(look.differ, 0) << "pixels differ";
  }

  // The states asked for that the window manager knows of are the ones it
  // keeps; where it did otherwise at first, the program asked again, once.
  EXPECT_EQ(s.server().RootMessages(s.window(), "_NET_WM_STATE"), GetParam().asked_again);
  const auto state = NetWmState(d, s.window());
  const auto kept = [&](const char* atom) {
    return std::find(state.begin(), state.end(), atom) != state.end();
  };
  EXPECT_TRUE(kept("_NET_WM_STATE_FULLSCREEN"));
  if (!Supports(d, "_NET_WM_STATE_SKIP_TASKBAR")) {
    RecordProperty("skip_taskbar", "not supported by the window manager");
  } else if (!GetParam().keeps_skip_taskbar) {
    RecordProperty("skip_taskbar", "dropped by the window manager, even when asked again");
    EXPECT_FALSE(kept("_NET_WM_STATE_SKIP_TASKBAR")) << "it keeps it now";
  } else {
    EXPECT_TRUE(kept("_NET_WM_STATE_SKIP_TASKBAR"));
  }
  EXPECT_TRUE(s.ShowsSky(2));
}

TEST_P(UnderWindowManager, ShiftLeftWipesAndTheSkiesGoOn) {
  auto s = Start();
  ASSERT_TRUE(s.ShowsSky(1));
  Click(s.d(), 1, {XK_Shift_L});
  EXPECT_TRUE(WaitFor([&] { return IsBackground(s.Canvas()); }, 2s));
  EXPECT_TRUE(s.program().Running());
  EXPECT_TRUE(s.ShowsSky(2));
}

TEST_P(UnderWindowManager, ALeftClickEndsItWithZero) {
  auto s = Start();
  ASSERT_TRUE(s.ShowsSky(1));
  Click(s.d(), 1);
  EXPECT_EQ(s.program().WaitExit(5s), 0);
  EXPECT_EQ(s.program().Stderr(), "");
}

TEST_P(UnderWindowManager, ItsCloseEndsItWithZero) {
  auto s = Start();
  ASSERT_TRUE(s.ShowsSky(1));
  Display* d = s.d();
  const auto& keys = GetParam().close_keys;
  if (keys.empty()) {
    ASSERT_TRUE(Supports(d, "_NET_CLOSE_WINDOW"));
    // EWMH: what a taskbar or pager sends, and the window manager's own
    // close button or key does the same.
    SendClientMessage(d, s.window(), "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  } else {
    const std::vector<unsigned long> held(keys.begin(), keys.end() - 1);
    for (auto k : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    PressKey(d, keys.back());
    for (auto k : held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    XSync(d, False);
  }
  EXPECT_EQ(s.program().WaitExit(5s), 0);
  EXPECT_EQ(s.program().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, UnderWindowManager,
    ::testing::Values(
        Desktop{"openbox", {}, {}}, Desktop{"i3", {"i3"}, {}},
        Desktop{"xfwm4",
                {"dbus-run-session", "--", "xfwm4", "--compositor=on"},
                {},
                1s,
                0,
                true,
                false,
                true},
        // A window fullscreen from its first map sits below its bar until
        // fullscreen is taken off and put back: two requests.
        Desktop{"awesome", {"awesome"}, {}, 1s, 2},
        // dwm's close is Alt+Shift+C on the focused window.
        Desktop{"dwm", {"dwm"}, {XK_Alt_L, XK_Shift_L, XK_c}},
        // Its banner shows for three seconds at start. It drops skip-taskbar
        // from a window fullscreen from its first map, and keeps it dropped
        // when asked again: one request.
        Desktop{"fvwm", {"fvwm"}, {}, 4s, 1, false},
        Desktop{"mutter", {"dbus-run-session", "--", "mutter", "--x11"}, {}, 1s, 0, true, true},
        Desktop{"kwin_x11", {"dbus-run-session", "--", "kwin_x11"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A window manager that ends at its start is given one more start: one that
// ends the first time only is then there for the program; one that ends
// every time fails the session with what it said.
ServerOptions WithWindowManagerThat(const std::string& script) {
  ServerOptions options(640, 480);
  options.other_window_manager =
      WindowManager{"a window manager", {"sh", "-c", script}, {}, 100ms, {}};
  return options;
}

TEST(WindowManagerStart, OneThatEndsTheFirstTimeIsStartedOnceMore) {
  Session s(WithWindowManagerThat("[ -e \"$HOME/tried\" ] || { touch \"$HOME/tried\"; exit 3; }; "
                                  "exec openbox --sm-disable"),
            {LORVENTI_EXE});
  EXPECT_TRUE(s.ShowsSky(1));
}

TEST(WindowManagerStart, OneThatEndsEveryTimeFailsWithWhatItSaid) {
  try {
    XServer server(WithWindowManagerThat("echo no screen for me; exit 3"));
    ADD_FAILURE() << "the session started";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "a window manager ended at start (with 3): no screen for me\n");
  }
}

}  // namespace
