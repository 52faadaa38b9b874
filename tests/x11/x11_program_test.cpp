// The real program on a real X server: what shows on the screen, what clicks
// and keys do, how it behaves under a window manager, and how it fails.
#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

// Xlib (through the session) after gtest's headers, which its macros would
// clash with, and before its extensions, which need it.
#include "tests/harness/program_session.h"
#include "tests/harness/x_clicks.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

using namespace xtest;

Session Lorventi(const ServerOptions& options) {
  return Session(options, ProgramCommand(LORVENTI_EXE));
}

ServerOptions Depth8(int width, int height) {
  ServerOptions o = Bare(width, height);
  o.depth = 8;
  return o;
}

std::string ScreenName(const ServerOptions& o) {
  return std::to_string(o.width) + "x" + std::to_string(o.height) +
         (o.depth != 24 ? "x" + std::to_string(o.depth) : "") +
         (o.window_manager ? "openbox" : "") + (o.dpi ? "at" + std::to_string(*o.dpi) + "dpi" : "");
}

// --- what shows on the screen ---

class SkyOnScreen : public ::testing::TestWithParam<ServerOptions> {};

TEST_P(SkyOnScreen, MatchesTheInMemorySkyPointForPointPassAfterPass) {
  // The references first: on a large screen (and under the sanitizers) they
  // take a while, and the program would be ticking meanwhile.
  const ServerOptions& o = GetParam();
  for (int pass : {1, 2}) Reference(o.width, o.height, pass, o.dpi ? 1440.0 / *o.dpi : 15);
  auto s = Lorventi(GetParam());
  // Before the first tick: only the background.
  EXPECT_TRUE(IsBackground(s.Canvas()));
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));  // the second pass wipes the first
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SkyOnScreen,
    ::testing::Values(Bare(1366, 768),                       // not a multiple of 500
                      Bare(1004, 504),                       // 1000 by 500 inside
                      ServerOptions{1366, 768, false, 192},  // 7.5 twips a pixel
                      Bare(640, 480), Bare(200, 1200),       // small, and very narrow
                      Bare(7680, 4320),
                      // 8-bit PseudoColor: the sky's colours are colour cells.
                      Depth8(1366, 768)),
    [](const auto& info) { return ScreenName(info.param); });

// Xft.dpi as people have it in their resources: a screen's dpi is taken, up
// to the edges of what a screen can have; anything else means 96.
struct XftDpi {
  const char* name;
  const char* written;
  std::optional<int> taken;  // nothing: 96
};
void PrintTo(const XftDpi& c, std::ostream* os) { *os << c.name; }

class XftDpiInResources : public ::testing::TestWithParam<XftDpi> {};

TEST_P(XftDpiInResources, GivesTheFirstSkyExactlyAndANormalSizeFromIt) {
  const XftDpi& c = GetParam();
  ServerOptions o = Managed(1024, 768);
  o.xft_dpi = c.written;
  o.dpi = c.taken;  // what the reference is drawn with
  Reference(o.width, o.height, 1, c.taken ? 1440.0 / *c.taken : 15);
  auto s = Lorventi(o);
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_EQ(s.program().Stderr(), "");
  if (c.taken) return;
  // Out of fullscreen it takes the normal size at 96 dpi: 857 by 650 pixels,
  // centred.
  SendClientMessage(
      s.d(), s.window(), "_NET_WM_STATE",
      {0, static_cast<long>(XInternAtom(s.d(), "_NET_WM_STATE_FULLSCREEN", False)), 0, 1});
  const auto normal = std::make_tuple((1024 - 857) / 2, (768 - 650) / 2, 857, 650);
  EXPECT_TRUE(WaitFor([&] { return RootGeometry(s.d(), s.window()) == normal; }, 2s))
      << std::get<2>(RootGeometry(s.d(), s.window())) << " by "
      << std::get<3>(RootGeometry(s.d(), s.window()));
}

INSTANTIATE_TEST_SUITE_P(
    Values, XftDpiInResources,
    ::testing::Values(XftDpi{"Infinity", "inf", std::nullopt}, XftDpi{"NaN", "nan", std::nullopt},
                      XftDpi{"Zero", "0", std::nullopt}, XftDpi{"Negative", "-96", std::nullopt},
                      XftDpi{"Million", "1e6", std::nullopt}, XftDpi{"Word", "high", std::nullopt},
                      XftDpi{"JustBelowLeast", "23.9", std::nullopt},
                      XftDpi{"JustAboveMost", "1200.5", std::nullopt}, XftDpi{"Least", "24", 24},
                      XftDpi{"Most", "1200", 1200}),
    [](const auto& info) { return std::string(info.param.name); });

// A pass reaches the screen as it is drawn, galaxy point by galaxy point,
// not all at once at its end: a client of our own watches the screen with
// the DAMAGE extension. Each request that draws is reported, stamped with
// the server's time; a pass sent in pieces as it goes comes as many reports
// in many different milliseconds, where one sent at its end comes as a few
// requests of many points each, drawn by the server in a millisecond or two
// however long the pass took.
TEST(BuildUp, APassReachesTheScreenInManyStepsWhileItDraws) {
  auto s = Lorventi(Bare(640, 480));
  Display* watcher = XOpenDisplay(s.server().name().c_str());
  ASSERT_NE(watcher, nullptr);
  int event_base = 0, error_base = 0;
  ASSERT_TRUE(XDamageQueryExtension(watcher, &event_base, &error_base));
  const Damage damage =
      XDamageCreate(watcher, DefaultRootWindow(watcher), XDamageReportRawRectangles);
  XSync(watcher, False);
  // The server's times of the reports, from a second after the window
  // showed (its frame and first clear are long drawn by then) to after the
  // second pass.
  std::vector<Time> stamps;
  const auto start = s.shown_at() + 1000ms, end = s.shown_at() + 4600ms;
  while (Clock::now() < end) {
    while (XPending(watcher) > 0) {
      XEvent event;
      XNextEvent(watcher, &event);
      if (event.type == event_base + XDamageNotify && Clock::now() >= start)
        stamps.push_back(reinterpret_cast<XDamageNotifyEvent*>(&event)->timestamp);
    }
    pollfd p{ConnectionNumber(watcher), POLLIN, 0};
    poll(&p, 1, 20);
  }
  XDamageDestroy(watcher, damage);
  XCloseDisplay(watcher);
  // Passes are 2 s apart and last well under one: a pass is a run of
  // reports without a gap of half a second.
  struct Burst {
    std::size_t reports = 0;
    std::set<Time> milliseconds;
  };
  std::vector<Burst> bursts;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (i == 0 || stamps[i] - stamps[i - 1] > 500) bursts.emplace_back();
    ++bursts.back().reports;
    bursts.back().milliseconds.insert(stamps[i]);
  }
  std::string seen;
  for (const Burst& b : bursts)
    seen += " " + std::to_string(b.reports) + " reports in " +
            std::to_string(b.milliseconds.size()) + " ms;";
  ASSERT_EQ(bursts.size(), 2u) << seen;
  // A pass of some 10 to 50 ms, sent every half millisecond, against one
  // sent at its end. The pieces stay apart however late the server reads
  // them; their times only in the better of the two passes, as a busy
  // machine can hold the server off for a while.
  std::size_t most = 0;
  for (const Burst& b : bursts) {
    EXPECT_GE(b.reports, 12u) << seen;
    most = std::max(most, b.milliseconds.size());
  }
  EXPECT_GE(most, 5u) << seen;
  EXPECT_TRUE(s.program().Running());
}

// On a TrueColor screen and on an 8-bit PseudoColor one, whose colours are
// the cells the program asks the colour map for.
class Frame : public ::testing::TestWithParam<ServerOptions> {};

TEST_P(Frame, IsTheSunkenBorderRoundTheDrawingArea) {
  auto s = Lorventi(GetParam());
  const int w = s.width(), h = s.height();
  const auto want = [&](int x, int y) -> toolkit::Color {
    // The bottom and right edges own the corners they share.
    if (y == h - 1 || x == w - 1) return toolkit::Rgb(255, 255, 255);
    if (y == 0 || x == 0) return toolkit::Rgb(128, 128, 128);
    if (y == h - 2 || x == w - 2) return toolkit::Rgb(192, 192, 192);
    if (y == 1 || x == 1) return toolkit::Rgb(64, 64, 64);
    return kDarkBlue;
  };
  // The window's background comes first; its first paint, the frame, soon
  // after (on a busy machine, a while after the window is seen), and well
  // before the first pass.
  long wrong = 0;
  EXPECT_TRUE(WaitFor(
      [&] {
        const Image screen = s.Screen();
        wrong = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) wrong += screen.At(x, y) != want(x, y);
        return wrong == 0;
      },
      1500ms))
      << wrong << " pixels wrong";
}

INSTANTIATE_TEST_SUITE_P(Depths, Frame, ::testing::Values(Bare(640, 480), Depth8(640, 480)),
                         [](const auto& info) { return ScreenName(info.param); });

// --- what is uncovered ---

// Another window over the frame's left edge and a little of the drawing
// area, between two passes, then gone: the frame is drawn again there at
// once, and the drawing area, which keeps no copy of its points, shows its
// background there until the next pass; the rest is as it was. With no
// window manager and under one.
class Uncovered : public ::testing::TestWithParam<ServerOptions> {};

TEST_P(Uncovered, TheFrameIsDrawnAgainAtOnceAndTheDrawingAreaShowsItsBackground) {
  auto s = Lorventi(GetParam());
  const int w = s.width(), h = s.height();
  // One rectangle of the frame exposed: one Expose event, its count 0.
  const Rect cover{0, h / 2 - 20, 40, 40};
  const Rect canvas_part{kFrame, cover.y, cover.width - kFrame, cover.height};
  // A pass whose next one comes before the look is tried again on the next.
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(s.ShowsSky(pass)) << s.program().Stderr();
    const Image before = WholeScreen(w, h, pass);
    const Image want = WithRect(before, canvas_part, kDarkBlue);
    ASSERT_TRUE(CoverAndUncover(s.d(), cover));
    Image seen;
    bool next_pass = false;
    if (WaitFor(
            [&] {
              seen = s.Screen();
              next_pass = DifferOutside(seen, before, cover);
              return seen == want || next_pass;
            },
            1500ms, 10ms) &&
        !next_pass)
      return;
    if (!next_pass) {
      if (const char* dir = std::getenv("LORVENTI_TEST_ARTIFACTS"))
        WritePpm(seen, std::string(dir) + "/uncovered-seen.ppm");
      FAIL() << "pass " << pass << ": " << Differences(seen, want)
             << " pixels differ 1.5 s after the window went";
    }
  }
  FAIL() << "each pass was over before the look";
}

INSTANTIATE_TEST_SUITE_P(Screens, Uncovered,
                         ::testing::Values(Bare(640, 480), Managed(640, 480), Depth8(640, 480)),
                         [](const auto& info) { return ScreenName(info.param); });

// --- clicks and keys: the click table (tests/click_table.h) ---

class Clicks : public ::testing::TestWithParam<clicks::Case> {};

TEST_P(Clicks, FollowTheClickRules) {
  auto s = Lorventi(Bare(640, 480));
  ASSERT_TRUE(s.ShowsSky(1));
  ExpectClickOutcome(s, GetParam(), {.exit = 5s, .wipe = 1s, .quiet = 300ms, .quiet_stderr = true});
}

INSTANTIATE_TEST_SUITE_P(Table, Clicks, ::testing::ValuesIn(clicks::CasesWithin({})),
                         [](const auto& info) { return std::string(info.param.name); });

// --- under a window manager ---

TEST(WindowManager, CoversTheScreenFullscreenOutOfTheTaskbarWithNameAndIcon) {
  auto s = Lorventi(Managed(1024, 768));
  ASSERT_TRUE(s.ShowsSky(1));
  Display* d = s.d();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(d, s.window(), &a));
  int x, y;
  Window child;
  XTranslateCoordinates(d, s.window(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
  EXPECT_EQ(std::make_tuple(x, y, a.width, a.height), std::make_tuple(0, 0, 1024, 768));

  const auto state = AtomNames(d, Property32(d, s.window(), "_NET_WM_STATE", XA_ATOM));
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_FULLSCREEN"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  EXPECT_EQ(PropertyString(d, s.window(), "_NET_WM_NAME", "UTF8_STRING"), "Лорвенти");
  EXPECT_EQ(PropertyString(d, s.window(), "WM_CLASS", "STRING"),
            std::string("lorventi\0Lorventi\0", 18));

  // _NET_WM_ICON: width, height, pixels, for each image.
  const auto icon = Property32(d, s.window(), "_NET_WM_ICON", XA_CARDINAL);
  std::vector<std::pair<unsigned long, unsigned long>> sizes;
  for (std::size_t i = 0; i + 1 < icon.size(); i += 2 + icon[i] * icon[i + 1])
    sizes.emplace_back(icon[i], icon[i + 1]);
  EXPECT_EQ(sizes, (std::vector<std::pair<unsigned long, unsigned long>>{{32, 32}, {16, 16}}));
}

TEST(WindowManager, ItsCloseEndsTheProgramWithZero) {
  auto s = Lorventi(Managed(800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  // EWMH: a pager or taskbar asks the window manager to close a window.
  SendClientMessage(s.d(), s.window(), "_NET_CLOSE_WINDOW", {CurrentTime, 2});
  EXPECT_EQ(s.program().WaitExit(5s), 0);
}

TEST(WindowManager, MinimisedItKeepsTickingAndComesBackWithTheNextSky) {
  auto s = Lorventi(Managed(800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  XIconifyWindow(s.d(), s.window(), DefaultScreen(s.d()));
  XSync(s.d(), False);
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto state =
            AtomNames(s.d(), Property32(s.d(), s.window(), "_NET_WM_STATE", XA_ATOM));
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_HIDDEN") != state.end();
      },
      2s));
  // Passes 2 and 3 run while it is minimised.
  std::this_thread::sleep_for(4500ms);
  EXPECT_TRUE(s.program().Running());
  SendClientMessage(s.d(), s.window(), "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
  EXPECT_TRUE(s.ShowsSky(4));
}

TEST(WindowManager, OutOfFullscreenItTakesItsNormalSizeCentredAndTheSkyFollows) {
  auto s = Lorventi(Managed(1024, 768));
  ASSERT_TRUE(s.ShowsSky(1));
  // EWMH: remove, then add, the fullscreen state through the window manager.
  const auto fullscreen = [&](long add) {
    SendClientMessage(
        s.d(), s.window(), "_NET_WM_STATE",
        {add, static_cast<long>(XInternAtom(s.d(), "_NET_WM_STATE_FULLSCREEN", False)), 0, 1});
  };
  fullscreen(0);
  // 857 by 650 pixels (12855 by 9750 twips), centred on 1024 by 768.
  const auto normal = std::make_tuple((1024 - 857) / 2, (768 - 650) / 2, 857, 650);
  ASSERT_TRUE(WaitFor([&] { return RootGeometry(s.d(), s.window()) == normal; }, 2s))
      << std::get<2>(RootGeometry(s.d(), s.window()));
  // The next pass fits the surface to the normal-size form.
  EXPECT_TRUE(s.ShowsSkyAt(2, std::get<0>(normal), std::get<1>(normal), 857, 650));
  fullscreen(1);
  ASSERT_TRUE(WaitFor(
      [&] { return RootGeometry(s.d(), s.window()) == std::make_tuple(0, 0, 1024, 768); }, 2s));
  EXPECT_TRUE(s.ShowsSky(3));
}

// --- failures ---

TEST(Failures, WithoutADisplayItSaysWhichAndExitsOne) {
  const struct {
    std::optional<std::string> display;
    std::string line;
  } cases[] = {
      {std::nullopt,
       "lorventi: no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY "
       "is not set)\n"},
      {":987", "lorventi: cannot open display \":987\"\n"},
  };
  for (const auto& c : cases) {
    Process p({LORVENTI_EXE}, c.display);
    EXPECT_EQ(p.WaitExit(5s), 1);
    EXPECT_EQ(p.Stderr(), c.line);
  }
}

// The display pulled away at a moment of its own choosing, before the first
// tick, during a pass or between passes: always exit 1 with one line.
class DisplayKilled : public ::testing::TestWithParam<int> {};

TEST_P(DisplayKilled, AtAnyMomentEndsItWithOneLineAndStatusOne) {
  const int after_ms = GetParam();
  XServer server(Bare(640, 480));
  Process program({LORVENTI_EXE}, server.name());
  std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
  const std::string name = server.name();
  server.Kill();
  const auto status = program.WaitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running " << after_ms << " ms in";
  EXPECT_EQ(*status, 1);
  const std::string err = program.Stderr();
  const bool one_of_the_lines =
      err == "lorventi: lost the connection to display \"" + name + "\"\n" ||
      err == "lorventi: cannot open display \"" + name + "\"\n";
  EXPECT_TRUE(one_of_the_lines) << err;
}

// Twenty moments spread over the first two and a half passes, the first
// ones before the window can even be shown; the pass at 2000 ms lasts some
// 20 to 50 ms, hence the close spacing there.
INSTANTIATE_TEST_SUITE_P(Moments, DisplayKilled,
                         ::testing::Values(0, 5, 20, 60, 150, 400, 1000, 1990, 2000, 2005, 2010,
                                           2015, 2020, 2030, 2045, 2500, 3999, 4010, 4030, 5000));

TEST(Floods, ThousandsOfIgnoredInputsDuringAPassChangeNothing) {
  auto s = Lorventi(Bare(640, 480));
  ASSERT_TRUE(s.ShowsSky(1));
  // Queue a flood just before the second tick, so most of it lands while
  // that pass draws.
  std::this_thread::sleep_for(1500ms);
  Display* d = s.d();
  for (int i = 0; i < 2000; ++i) {
    XTestFakeMotionEvent(d, DefaultScreen(d), 10 + i % 600, 10 + i % 400, CurrentTime);
    XTestFakeButtonEvent(d, 3, True, CurrentTime);
    XTestFakeButtonEvent(d, 3, False, CurrentTime);
    XTestFakeButtonEvent(d, 4 + i % 4, True, CurrentTime);
    XTestFakeButtonEvent(d, 4 + i % 4, False, CurrentTime);
    const KeyCode key = XKeysymToKeycode(d, XK_a + i % 26);
    XTestFakeKeyEvent(d, key, True, CurrentTime);
    XTestFakeKeyEvent(d, key, False, CurrentTime);
    if (i % 100 == 0) XFlush(d);
  }
  XSync(d, False);
  EXPECT_TRUE(s.ShowsSky(2));
  EXPECT_TRUE(s.ShowsSky(3));  // the pass after it still comes on time
  // The click rules still hold.
  Click(d, 1, {XK_Shift_L});
  EXPECT_TRUE(WaitFor([&] { return IsBackground(s.Canvas()); }, 1s));
  Click(d, 1);
  EXPECT_EQ(s.program().WaitExit(5s), 0);
}

// Resident memory and the X server's resources for the client, by type.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
std::map<std::string, int> ServerResources(Display* d, Window client_window) {
  int count = 0;
  XResType* types = nullptr;
  std::map<std::string, int> by_type;
  if (XResQueryClientResources(d, client_window, &count, &types)) {
    for (int i = 0; i < count; ++i) {
      char* name = XGetAtomName(d, types[i].resource_type);
      by_type[name ? name : "?"] = static_cast<int>(types[i].count);
      if (name) XFree(name);
    }
    XFree(types);
  }
  return by_type;
}

TEST(Soak, FiveHundredPassesLeaveMemoryAndServerResourcesFlat) {
  XServer server(Bare(800, 600));
  Process soak({LORVENTI_SOAK, "500"}, server.name());
  const auto said = [&](const std::string& line) {
    return WaitFor([&] { return soak.Stderr().find(line) != std::string::npos || !soak.Running(); },
                   240s, 10ms) &&
           soak.Stderr().find(line) != std::string::npos;
  };
  ASSERT_TRUE(said("pass 1\n")) << soak.Stderr();
  const Window window = FindViewableWindow(server.display(), soak.pid()).value_or(0);
  ASSERT_NE(window, 0u);
  const long rss_first = ResidentKb(soak.pid());
  const auto resources_first = ServerResources(server.display(), window);
  ASSERT_FALSE(resources_first.empty());

  ASSERT_TRUE(said("pass 500\n")) << soak.Stderr();
  EXPECT_EQ(ServerResources(server.display(), window), resources_first);
  // Pages first touched late (the allocator's, the C library's) may add a
  // little; a leak of a pass's worth would add far more over 499 passes.
  EXPECT_LE(ResidentKb(soak.pid()), rss_first + 256) << "first pass: " << rss_first << " kB";

  MovePointer(server.display(), 400, 300);
  Click(server.display(), 1);
  EXPECT_EQ(soak.WaitExit(5s), 0);
}

TEST(Failures, TheServerGoingAwayDuringAPassEndsItWithOneLine) {
  auto s = Lorventi(Bare(640, 480));
  // Catch the first pass while it draws, then pull the display from under it.
  const bool drawing = WaitFor([&] { return !IsBackground(s.Canvas()); }, 4s, 1ms);
  ASSERT_TRUE(drawing);
  const std::string name = s.server().name();
  s.server().Kill();
  EXPECT_EQ(s.program().WaitExit(1s), 1);
  EXPECT_EQ(s.program().Stderr(), "lorventi: lost the connection to display \"" + name + "\"\n");
}

}  // namespace
