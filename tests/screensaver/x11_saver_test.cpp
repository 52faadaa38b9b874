// lorventi-saver on real X servers: under xscreensaver and xsecurelock as
// they run it, in a window of the test's own as a daemon's would be, on the
// root, and full screen in a window of its own with no daemon.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <signal.h>

#include <optional>
#include <tuple>

#include "tests/harness/harness.h"
#include "tests/screensaver/daemons.h"
#include "tests/screensaver/saver_sky.h"

namespace {

using namespace std::chrono_literals;
using savertest::SaverProcesses;
using savertest::SaverSky;
using savertest::ShowsExactly;
using xtest::Image;
using xtest::Process;
using xtest::WaitFor;
using xtest::XServer;

constexpr toolkit::Color kDarkBlue = 0x00400000;

// A first sky is up from about 2 s after the start until the second pass
// wipes it; the limit leaves room for a slow start under load.
constexpr auto kFirstSky = 8s;

const std::string kSaver = LORVENTI_SAVER;

int RootChildren(Display* d) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  if (children) XFree(children);
  return static_cast<int>(count);
}

// --- under xscreensaver ---

TEST(XScreenSaver, ActivatedItsHackShowsTheFirstSkyExactlyOverTheScreen) {
  XServer server(xtest::Bare(1024, 768));
  savertest::XScreenSaver daemon(server, kSaver + " --root");
  ASSERT_EQ(daemon.Command({"-activate"}), 0);
  EXPECT_TRUE(ShowsExactly(server.display(), 0, 0, SaverSky(1024, 768, 1), kFirstSky))
      << daemon.Log();
  EXPECT_EQ(SaverProcesses(server.name()).size(), 1u) << daemon.Log();
}

TEST(XScreenSaver, OnTwoMonitorsEachHackShowsItsWholeSkyOnItsMonitor) {
  xtest::ServerOptions options = xtest::Bare(2560, 800);
  options.monitors = {{0, 0, 1280, 800}, {1280, 0, 1280, 800}};
  XServer server(options);
  savertest::XScreenSaver daemon(server, kSaver + " --root");
  ASSERT_EQ(daemon.Command({"-activate"}), 0);
  const Image sky = SaverSky(1280, 800, 1);
  EXPECT_TRUE(ShowsExactly(server.display(), 0, 0, sky, kFirstSky)) << daemon.Log();
  EXPECT_TRUE(ShowsExactly(server.display(), 1280, 0, sky, kFirstSky)) << daemon.Log();
  EXPECT_EQ(SaverProcesses(server.name()).size(), 2u) << daemon.Log();
}

TEST(XScreenSaver, DeactivatedMidPassEveryHackHasEndedWithinTwoSecondsWithoutAWord) {
  xtest::ServerOptions options = xtest::Bare(2048, 768);
  options.monitors = {{0, 0, 1024, 768}, {1024, 0, 1024, 768}};
  XServer server(options);
  savertest::XScreenSaver daemon(server, kSaver + " --root");
  ASSERT_EQ(daemon.Command({"-activate"}), 0);
  ASSERT_TRUE(WaitFor([&] { return SaverProcesses(server.name()).size() == 2; }, 10s))
      << daemon.Log();
  ASSERT_TRUE(ShowsExactly(server.display(), 0, 0, SaverSky(1024, 768, 1), kFirstSky));
  // Told while a pass is under way, which then finds its window gone.
  ASSERT_TRUE(savertest::WaitForPassUnderWay(server.display(), 0, 0, 1024, 768, 2, 10s));
  ASSERT_EQ(daemon.Command({"-deactivate"}), 0);
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(server.name()).empty(); }, 2s)) << daemon.Log();
  // Each ended as it was asked to (the daemon sends SIGTERM and destroys
  // its window at once), without a word: the daemon, not the test, is its
  // parent and keeps its exit status, but every end with 1 has its line,
  // which the daemon's log would hold.
  EXPECT_EQ(daemon.Log().find("lorventi-saver:"), std::string::npos) << daemon.Log();
}

// --- under xsecurelock ---

TEST(XSecureLock, ItsSaverShowsTheSkyExactlyAndEndsQuietlyOnTheLocksSigterm) {
  XServer server(xtest::Bare(1024, 768));
  savertest::XSecureLock lock(server, kSaver);
  ASSERT_TRUE(WaitFor([&] { return SaverProcesses(server.name()).size() == 1; }, 10s))
      << lock.Log();
  EXPECT_TRUE(ShowsExactly(server.display(), 0, 0, SaverSky(1024, 768, 1), kFirstSky))
      << lock.Log();
  // Ending the lock ends its saver with SIGTERM.
  kill(lock.pid(), SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return SaverProcesses(server.name()).empty(); }, 2s)) << lock.Log();
  EXPECT_EQ(lock.Log().find("lorventi-saver:"), std::string::npos) << lock.Log();
}

// --- in a window of the test's own, as a daemon's ---

class InWindow {
 public:
  // own_colormap: the window made with a colour map of its own, empty,
  // as a daemon may make it on a colour map's display.
  explicit InWindow(std::vector<std::string> args = {}, bool by_environment = false,
                    const xtest::ServerOptions& options = xtest::Bare(1024, 768),
                    bool own_colormap = false)
      : server_(options) {
    Display* d = server_.display();
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, DefaultScreen(d));
    unsigned long mask = CWOverrideRedirect | CWBackPixel;
    if (own_colormap) {
      a.colormap =
          XCreateColormap(d, DefaultRootWindow(d), DefaultVisual(d, DefaultScreen(d)), AllocNone);
      // Black in it too, as the background.
      XColor black{};
      XAllocColor(d, a.colormap, &black);
      a.background_pixel = black.pixel;
      mask |= CWColormap;
    }
    window_ = XCreateWindow(d, DefaultRootWindow(d), kX, kY, kW, kH, 0, CopyFromParent, InputOutput,
                            CopyFromParent, mask, &a);
    XMapWindow(d, window_);
    XSync(d, False);
    children_ = RootChildren(d);
    std::vector<std::string> argv{kSaver};
    argv.insert(argv.end(), args.begin(), args.end());
    if (by_environment) {
      setenv("XSCREENSAVER_WINDOW", std::to_string(window_).c_str(), 1);
    } else {
      argv.insert(argv.end(), {"-window-id", Hex(window_)});
    }
    saver_ = std::make_unique<Process>(argv, server_.name());
    unsetenv("XSCREENSAVER_WINDOW");
  }

  static std::string Hex(Window w) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", w);
    return id;
  }

  static constexpr int kX = 100, kY = 50, kW = 400, kH = 300;
  XServer& server() { return server_; }
  Display* display() { return server_.display(); }
  Window window() const { return window_; }
  Process& saver() { return *saver_; }
  int children() const { return children_; }

 private:
  XServer server_;
  Window window_;
  int children_ = 0;
  std::unique_ptr<Process> saver_;
};

TEST(InAWindowGiven, TheSkyFitsItExactlyAndItMakesNoWindowOfItsOwnNorTakesInput) {
  for (const bool by_environment : {false, true}) {
    InWindow s({}, by_environment);
    Display* d = s.display();
    EXPECT_TRUE(ShowsExactly(d, InWindow::kX, InWindow::kY, SaverSky(InWindow::kW, InWindow::kH, 1),
                             kFirstSky))
        << s.saver().Stderr();
    // No window of its own, and ours as we made it.
    EXPECT_EQ(RootChildren(d), s.children());
    EXPECT_EQ(xtest::RootGeometry(d, s.window()),
              std::make_tuple(InWindow::kX, InWindow::kY, InWindow::kW, InWindow::kH));
    // Input is the daemon's: none of it ends the saver.
    xtest::MovePointer(d, 200, 200);
    xtest::MovePointer(d, 300, 250);
    xtest::Click(d, Button1);
    xtest::Click(d, Button3);
    xtest::PressKey(d, XK_space);
    EXPECT_TRUE(
        ShowsExactly(d, InWindow::kX, InWindow::kY, SaverSky(InWindow::kW, InWindow::kH, 2), 6s));
    EXPECT_TRUE(s.saver().Running()) << s.saver().Stderr();
  }
}

TEST(InAWindowGiven, ItsNewSizeIsFollowedByTheNextPass) {
  InWindow s;
  Display* d = s.display();
  ASSERT_TRUE(ShowsExactly(d, InWindow::kX, InWindow::kY, SaverSky(InWindow::kW, InWindow::kH, 1),
                           kFirstSky));
  XResizeWindow(d, s.window(), 640, 200);
  XSync(d, False);
  // The passes keep their count; the second or the third is the first after
  // the change, whenever the saver heard of it.
  const xtest::ScreenMatch second(SaverSky(640, 200, 2)), third(SaverSky(640, 200, 3));
  EXPECT_TRUE(WaitFor(
      [&] {
        return second.Look(d, DefaultRootWindow(d), InWindow::kX, InWindow::kY) == 0 ||
               third.Look(d, DefaultRootWindow(d), InWindow::kX, InWindow::kY) == 0;
      },
      8s, 10ms))
      << s.saver().Stderr();
}

// Another window over its top left corner and beyond, between two passes,
// then gone: what it covered of the window shows the sky's background at
// once (the window keeps no copy of the points), the rest as it was.
TEST(InAWindowGiven, WhatIsUncoveredBetweenTwoPassesShowsTheBackgroundAtOnce) {
  InWindow s;
  Display* d = s.display();
  const xtest::Rect cover{InWindow::kX - 20, InWindow::kY - 10, 120, 80};
  // The same rectangle in the window's own coordinates.
  const xtest::Rect in_window{cover.x - InWindow::kX, cover.y - InWindow::kY, cover.width,
                              cover.height};
  // A pass whose next one comes before the look is tried again on the next.
  for (int pass = 1; pass <= 3; ++pass) {
    const Image before = SaverSky(InWindow::kW, InWindow::kH, pass);
    ASSERT_TRUE(ShowsExactly(d, InWindow::kX, InWindow::kY, before, kFirstSky))
        << s.saver().Stderr();
    const Image want = xtest::WithRect(before, in_window, kDarkBlue);
    ASSERT_TRUE(xtest::CoverAndUncover(d, cover));
    Image seen;
    bool next_pass = false;
    if (WaitFor(
            [&] {
              seen = xtest::Grab(d, InWindow::kX, InWindow::kY, InWindow::kW, InWindow::kH);
              next_pass = xtest::DifferOutside(seen, before, in_window);
              return seen == want || next_pass;
            },
            1500ms, 10ms) &&
        !next_pass)
      return;
    if (!next_pass)
      FAIL() << "pass " << pass << ": " << xtest::Differences(seen, want)
             << " pixels differ 1.5 s after the window went";
  }
  FAIL() << "each pass was over before the look";
}

// On an 8-bit PseudoColor screen the sky's colours are cells of the
// window's colour map: the screen's own, or one the daemon made for the
// window (looked at through it, as a window manager would install it).
TEST(InAWindowGiven, OnAnEightBitScreenTheSkyIsExactInTheWindowsColourMap) {
  xtest::ServerOptions depth8 = xtest::Bare(1024, 768);
  depth8.depth = 8;
  for (const bool own_colormap : {false, true}) {
    InWindow s({}, false, depth8, own_colormap);
    Display* d = s.display();
    const xtest::ScreenMatch sky(SaverSky(InWindow::kW, InWindow::kH, 1));
    long differ = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
          differ = sky.Look(d, s.window(), 0, 0);
          return differ == 0;
        },
        kFirstSky, 20ms))
        << (own_colormap ? "its own colour map: " : "the screen's: ") << differ
        << " pixels differ; " << s.saver().Stderr();
    EXPECT_TRUE(s.saver().Running()) << s.saver().Stderr();
  }
}

// An ending signal, in a window given and in a window of its own, comes
// while a pass is under way; the saver ends with 0 once that pass is drawn.
// The pass is told from the screen: its clear after the sky before it was
// whole (the first one's after the saver's own background, which also says
// its handlers are in), its sky not yet whole.
class EndingSignal : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(EndingSignal, EndsItWithZeroOnceThePassInProgressIsDrawn) {
  const auto [own_window, signal] = GetParam();
  std::optional<XServer> bare;
  std::optional<InWindow> given;
  std::unique_ptr<Process> own;
  int x = 0, y = 0, w = 800, h = 600;
  if (own_window) {
    bare.emplace(xtest::Bare(w, h));
    // Its window's pixels kept off screen as well (the server still shows
    // them), so that what it held when it went can be read afterwards.
    XCompositeRedirectSubwindows(bare->display(), DefaultRootWindow(bare->display()),
                                 CompositeRedirectAutomatic);
    XSync(bare->display(), False);
    own = std::make_unique<Process>(std::vector<std::string>{kSaver}, bare->name());
  } else {
    given.emplace();
    x = InWindow::kX, y = InWindow::kY, w = InWindow::kW, h = InWindow::kH;
  }
  Display* d = own_window ? bare->display() : given->display();
  Process& saver = own_window ? *own : given->saver();
  const std::optional<int> pass = savertest::WaitForPassUnderWay(d, x, y, w, h, 1, 20s);
  ASSERT_TRUE(pass) << "never saw a pass under way: " << saver.Stderr();
  // The window's pixmap outlives the window: the last of what it showed.
  Pixmap last = 0;
  if (own_window) {
    const std::optional<Window> window = xtest::FindViewableWindow(d, saver.pid());
    ASSERT_TRUE(window);
    last = XCompositeNameWindowPixmap(d, *window);
    XSync(d, False);
  }
  kill(saver.pid(), signal);
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
  EXPECT_EQ(saver.Stderr(), "");
  if (own_window) {
    EXPECT_FALSE(xtest::FindViewableWindow(d, saver.pid()));
    XImage* image = XGetImage(d, last, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    const Image want = SaverSky(w, h, *pass);
    long differ = 0;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const toolkit::Color c = want.At(col, row);
        const unsigned long rgb = static_cast<unsigned long>(toolkit::Red(c)) << 16 |
                                  static_cast<unsigned long>(toolkit::Green(c)) << 8 |
                                  toolkit::Blue(c);
        differ += (XGetPixel(image, col, row) & 0xFFFFFF) != rgb;
      }
    XDestroyImage(image);
    XFreePixmap(d, last);
    EXPECT_EQ(differ, 0) << "pass " << *pass;
  } else {
    EXPECT_TRUE(ShowsExactly(d, x, y, SaverSky(w, h, *pass), 0ms)) << "pass " << *pass;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "OwnWindow" : "Given") +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

// A signal ignored when the saver started stays ignored: under nohup on the
// root, and in a window of its own started as a shell's background job
// (SIGINT ignored). It goes on pass after pass; SIGTERM still ends it.
TEST(IgnoredSignal, StaysIgnoredAndTheSaverGoesOn) {
  const struct {
    std::vector<std::string> argv;
    int signal;
  } cases[] = {
      {{"nohup", kSaver, "-root"}, SIGHUP},
      {{"env", "--ignore-signal=INT", kSaver}, SIGINT},
      {{"env", "--ignore-signal=HUP", kSaver}, SIGHUP},
  };
  for (const auto& c : cases) {
    XServer server(xtest::Bare(800, 600));
    Display* d = server.display();
    Process saver(c.argv, server.name());
    ASSERT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 1), kFirstSky)) << saver.Stderr();
    kill(saver.pid(), c.signal);
    EXPECT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 2), 6s)) << c.argv[0] << c.signal;
    EXPECT_TRUE(saver.Running()) << c.argv[0] << c.signal;
    kill(saver.pid(), SIGTERM);
    EXPECT_EQ(saver.WaitExit(5s), 0) << c.argv[0] << c.signal;
  }
}

// Said with the saver's own name, and the window as it was given: in hex on
// the command line, in decimal by XSCREENSAVER_WINDOW.
TEST(InAWindowGiven, ItsWindowGoingEndsItWithOneLineAndOne) {
  for (const bool by_environment : {false, true}) {
    InWindow s({}, by_environment);
    Display* d = s.display();
    ASSERT_TRUE(ShowsExactly(d, InWindow::kX, InWindow::kY, SaverSky(InWindow::kW, InWindow::kH, 1),
                             kFirstSky));
    XDestroyWindow(d, s.window());
    XSync(d, False);
    EXPECT_EQ(s.saver().WaitExit(5s), 1);
    const std::string given =
        by_environment ? std::to_string(s.window()) : InWindow::Hex(s.window());
    EXPECT_EQ(s.saver().Stderr(), "lorventi-saver: the window " + given + " to draw in has gone\n");
  }
}

TEST(InAWindowGiven, NoSuchWindowEndsItWithOneLineAndOne) {
  XServer server(xtest::Bare(640, 480));
  // Each line begins with the saver's own name; a window id comes back as
  // it was written.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"-window-id", "0x7654321"}, "lorventi-saver: no window 0x7654321 on display"},
      {{"-window-id", "124076833"}, "lorventi-saver: no window 124076833 on display"},
      {{"-window-id", "nine"}, "lorventi-saver: not a window id"},
      {{"-frobnicate"}, "lorventi-saver: unknown argument"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kSaver};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process saver(argv, server.name());
    EXPECT_EQ(saver.WaitExit(5s), 1) << c.says;
    const std::string err = saver.Stderr();
    EXPECT_EQ(err.rfind(c.says, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST(OnTheRoot, TheSkyCoversTheScreenExactlyWithNoWindowOfItsOwn) {
  XServer server(xtest::Bare(800, 600));
  Display* d = server.display();
  const int children = RootChildren(d);
  Process saver({kSaver, "-root"}, server.name());
  EXPECT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 1), kFirstSky)) << saver.Stderr();
  EXPECT_EQ(RootChildren(d), children);
  kill(saver.pid(), SIGTERM);
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
}

// --- full screen in a window of its own: no daemon ---

TEST(OwnWindow, WithNoDaemonItCoversTheScreenAndAnyInputEndsItWithZero) {
  enum Input { kKey, kRightButton, kMiddleButton, kPointerMove };
  for (const Input input : {kKey, kRightButton, kMiddleButton, kPointerMove}) {
    XServer server(xtest::Bare(800, 600));
    Display* d = server.display();
    xtest::MovePointer(d, 400, 300);
    Process saver({kSaver}, server.name());
    ASSERT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 1), kFirstSky)) << saver.Stderr();
    // No pointer shown over it.
    if (XFixesCursorImage* cursor = XFixesGetCursorImage(d)) {
      bool shown = false;
      for (int i = 0; i < cursor->width * cursor->height; ++i)
        shown = shown || (cursor->pixels[i] >> 24) != 0;
      XFree(cursor);
      EXPECT_FALSE(shown) << input;
    } else {
      ADD_FAILURE() << "no cursor image";
    }
    switch (input) {
      case kKey:
        xtest::PressKey(d, XK_a);
        break;
      case kRightButton:
        xtest::Click(d, Button3);
        break;
      case kMiddleButton:
        xtest::Click(d, Button2);
        break;
      case kPointerMove:
        // A few pixels are a nudge; the window must first have seen the
        // pointer at all, and still be up after the nudge.
        xtest::MovePointer(d, 401, 300);
        xtest::MovePointer(d, 403, 297);
        ASSERT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 2), 6s)) << saver.Stderr();
        ASSERT_TRUE(saver.Running());
        xtest::MovePointer(d, 420, 300);
        break;
    }
    EXPECT_EQ(saver.WaitExit(5s), 0) << input << ": " << saver.Stderr();
    EXPECT_FALSE(xtest::FindViewableWindow(d, saver.pid())) << input;
  }
}

// A move is measured from where the pointer rested when the window showed,
// not from where the server first said it moved: one jump across the screen
// (a remote desktop, a tablet, a KVM switch) ends it, and so do 1 pixel and
// then 5 from rest.
TEST(OwnWindow, APointerMoveIsMeasuredFromWhereItRested) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> moves;
  } cases[] = {
      {"one jump of 600 pixels", {{100, 300}}},
      {"1 pixel, then 5 from rest", {{701, 300}, {705, 300}}},
  };
  for (const auto& c : cases) {
    XServer server(xtest::Bare(800, 600));
    Display* d = server.display();
    xtest::MovePointer(d, 700, 300);
    Process saver({kSaver}, server.name());
    ASSERT_TRUE(ShowsExactly(d, 0, 0, SaverSky(800, 600, 1), kFirstSky)) << saver.Stderr();
    for (const auto& [x, y] : c.moves) xtest::MovePointer(d, x, y);
    EXPECT_EQ(saver.WaitExit(5s), 0) << c.name << ": " << saver.Stderr();
  }
}

}  // namespace
