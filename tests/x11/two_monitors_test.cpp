// The real program on a screen of two monitors, with no window manager and
// under the ones people run: it covers the monitor that holds the pointer and
// no more, the sky there is exact, the other monitor is untouched, it stays
// fullscreen from its first map on, and taken out of fullscreen it sits
// centred on its monitor with the next sky fitted to it.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Xlib (through the session) after gtest's headers, which its macros would
// clash with.
#include "tests/harness/program_session.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace {

using namespace xtest;
using namespace std::chrono_literals;

// The normal size, 12855 by 9750 twips at 96 dpi.
constexpr int kNormalWidth = 857, kNormalHeight = 650;

using Layout = TwoMonitorLayout;

enum class Server { kXvfb, kXorg };

// What a window manager makes of a window taken out of fullscreen.
enum class Restore {
  kAsAsked,       // the size and place it asked for
  kFrameAsAsked,  // the same for its frame, which holds a title bar too
  kTiled,         // the window manager's own: the test records it
};

struct Desktop {
  const char* name;
  // Empty: none, or openbox as the other tests run it.
  std::vector<std::string> command;
  bool openbox = false;
  Server server = Server::kXvfb;
  Restore restore = Restore::kAsAsked;
  // EWMH state requests the program makes after the first map: only where
  // the window manager did not cover a monitor with it.
  int asked_again = 0;
  // Its compositor may leave points of a pass off the screen until the next
  // pass (ForeignPixels): the sky is then checked in the window's own pixels.
  bool screen_may_miss_points = false;
  std::chrono::milliseconds settle = 1s;
};

struct Case {
  Layout layout;
  Desktop desktop;
  // The pointer on the second monitor (b) when the program starts, rather
  // than on the primary one (a).
  bool pointer_on_b = false;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.layout.name << " " << c.desktop.name << (c.pointer_on_b ? " pointer on b" : "");
}

// NOTE: mutter sets every output to its preferred mode side by side when it
// starts, unless the user's monitors.xml holds the outputs' layout: a user
// with two monitors has one, written by GNOME's settings. This one says what
// the server has now. Its refresh rates must match the modes' to a
// thousandth of a hertz.
std::vector<std::pair<std::string, std::string>> MutterMonitors(Display* d) {
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root);
  const RROutput primary = XRRGetOutputPrimary(d, root);
  std::ostringstream xml;
  xml << "<monitors version=\"2\">\n  <configuration>\n";
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(d, resources, resources->outputs[i]);
    if (output->crtc) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, output->crtc);
      for (int m = 0; m < resources->nmode; ++m) {
        const XRRModeInfo& mode = resources->modes[m];
        if (mode.id != crtc->mode) continue;
        char rate[32];
        std::snprintf(
            rate, sizeof rate, "%.3f",
            static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal));
        xml << "    <logicalmonitor>\n      <x>" << crtc->x << "</x>\n      <y>" << crtc->y
            << "</y>\n      <scale>1</scale>\n"
            << (resources->outputs[i] == primary ? "      <primary>yes</primary>\n" : "")
            << "      <monitor>\n        <monitorspec>\n          <connector>" << output->name
            << "</connector>\n          <vendor>unknown</vendor>\n"
               "          <product>unknown</product>\n          <serial>unknown</serial>\n"
               "        </monitorspec>\n        <mode>\n          <width>"
            << mode.width << "</width>\n          <height>" << mode.height
            << "</height>\n          <rate>" << rate
            << "</rate>\n        </mode>\n      </monitor>\n    </logicalmonitor>\n";
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  xml << "  </configuration>\n</monitors>\n";
  return {{".config/monitors.xml", xml.str()}};
}

ServerOptions On(const Case& c) {
  ServerOptions o(c.layout.width, c.layout.height);
  o.monitors = {c.layout.a, c.layout.b};
  o.xorg = c.desktop.server == Server::kXorg;
  o.hear_root_messages = true;
  o.window_manager = c.desktop.openbox;
  if (!c.desktop.command.empty()) {
    WindowManager wm{c.desktop.name, c.desktop.command, {}, c.desktop.settle, {}};
    if (std::string(c.desktop.name) == "i3")
      wm.home_files = {{".config/i3/config", I3Configuration()}};
    if (std::string(c.desktop.name) == "mutter") wm.home_files_from = MutterMonitors;
    o.other_window_manager = wm;
  }
  return o;
}

std::tuple<int, int, int, int> Tuple(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

std::string Describe(const std::tuple<int, int, int, int>& g) {
  const auto [x, y, w, h] = g;
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y);
}

bool Within(const std::tuple<int, int, int, int>& g, const Rect& r) {
  const auto [x, y, w, h] = g;
  return x >= r.x && y >= r.y && x + w <= r.x + r.width && y + h <= r.y + r.height;
}

// _NET_WM_STATE as the window manager keeps it, read at each of its
// PropertyNotify events on a connection of its own (the session's own hears
// the root's client messages).
class StateWatch {
 public:
  StateWatch(const std::string& display, Window window) : window_(window) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) throw std::runtime_error("cannot open " + display);
    state_ = XInternAtom(d_, "_NET_WM_STATE", False);
    fullscreen_ = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
    XSelectInput(d_, window_, PropertyChangeMask);
    XSync(d_, False);
    Look();
  }
  ~StateWatch() { XCloseDisplay(d_); }
  StateWatch(const StateWatch&) = delete;
  StateWatch& operator=(const StateWatch&) = delete;

  // Reads what has come; whether it is fullscreen now.
  bool Poll() {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == PropertyNotify && e.xproperty.atom == state_) Look();
    }
    return now_;
  }
  // Times it was seen without FULLSCREEN after it was seen with it.
  int losses() const { return losses_; }
  int changes() const { return changes_; }

 private:
  void Look() {
    const auto atoms = Property32(d_, window_, "_NET_WM_STATE", XA_ATOM);
    const bool full = std::find(atoms.begin(), atoms.end(), fullscreen_) != atoms.end();
    if (ever_ && !full && now_) ++losses_;
    ever_ = ever_ || full;
    now_ = full;
    ++changes_;
  }

  Display* d_;
  Window window_;
  Atom state_, fullscreen_;
  bool ever_ = false, now_ = false;
  int losses_ = 0, changes_ = 0;
};

// The monitor that holds the pointer, which the program takes, and the other.
const Rect& Pointers(const Case& c) { return c.pointer_on_b ? c.layout.b : c.layout.a; }
const Rect& Other(const Case& c) { return c.pointer_on_b ? c.layout.a : c.layout.b; }
std::pair<int, int> Middle(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

class TwoMonitors : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The reference first: the program ticks while it is made.
    Reference(Pointers(GetParam()).width, Pointers(GetParam()).height, 1);
  }
};

TEST_P(TwoMonitors, CoversThePointersOnlyStaysFullscreenAndRestoresCentredOnIt) {
  const Desktop& desktop = GetParam().desktop;
  const Rect& a = Pointers(GetParam());
  const Rect& b = Other(GetParam());
  Session s(On(GetParam()), {LORVENTI_EXE}, desktop.screen_may_miss_points, Middle(a));
  Display* d = s.d();
  StateWatch watch(s.server().name(), s.window());

  // It covers the pointer's monitor, frame and all, and no more.
  const bool covers = WaitFor(
      [&] {
        return RootGeometry(d, s.window()) == Tuple(a) &&
               RootGeometry(d, FrameOf(d, s.window())) == Tuple(a);
      },
      3s);
  EXPECT_TRUE(covers) << "the window is at " << Describe(RootGeometry(d, s.window()))
                      << ", its frame at " << Describe(RootGeometry(d, FrameOf(d, s.window())));
  ASSERT_TRUE(s.ShowsSkyAt(1, a.x, a.y, a.width, a.height));
  // The monitor holds the program's window alone: no bar, title or panel
  // over it, the sunken frame at its very edges.
  const Image want = WholeScreen(a.width, a.height, 1);
  // The window's own pixels at once, while the first sky is still up.
  const long window_differs = desktop.screen_may_miss_points
                                  ? Differences(Grab(d, s.window(), 0, 0, a.width, a.height), want)
                                  : 0;
  // A compositor on a busy machine can take a while to put all of it on
  // the screen: the closest the screen came before the next tick's wipe is
  // what counts there.
  const auto look = s.ScreenWhileSkyUp(1, want, a.x, a.y, a.width, a.height);
  ASSERT_GE(look.differ, 0) << "the first sky was gone before the screen was looked at";
  const long fewest = look.differ;
  const Image& closest = look.image;
  const bool exact = fewest == 0;
  if (const char* dir = std::getenv("LORVENTI_TEST_ARTIFACTS"); dir && fewest != 0) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    WritePpm(closest, std::string(dir) + "/" + name + "-monitor-seen.ppm");
    WritePpm(want, std::string(dir) + "/" + name + "-monitor-want.ppm");
  }
  if (desktop.screen_may_miss_points) {
    // The window holds it all; where the screen differs, it shows the
    // window's background still (points not yet put on the screen), never
    // anything else's.
    RecordProperty("screen_pixels_differing", std::to_string(fewest));
    EXPECT_EQ(window_differs, 0) << "pixels of the window's own differ from the first sky";
    EXPECT_EQ(ForeignPixels(closest, want), 0) << "on the pointer's monitor, not the program's";
  } else {
    EXPECT_TRUE(exact) << fewest << " pixels differ on the pointer's monitor at best";
  }
  // The other monitor shows the desktop, not one pixel of the program's.
  const Image other = Grab(d, b.x, b.y, b.width, b.height);
  EXPECT_EQ(std::count(other.pixels.begin(), other.pixels.end(), kDarkBlue), 0)
      << "dark blue on the other monitor";

  // Fullscreen from the first map on: never taken off and put back. The
  // property is read after each change, by when a quick off-and-on may be
  // over; the program's own requests to the window manager show that too.
  EXPECT_TRUE(watch.Poll());
  EXPECT_EQ(watch.losses(), 0) << "lost FULLSCREEN after the first map";
  EXPECT_EQ(s.server().RootMessages(s.window(), "_NET_WM_STATE"), desktop.asked_again);

  // Out of fullscreen, as a pager or a user's key asks for it.
  if (desktop.command.empty() && !desktop.openbox) {
    RecordProperty("normal_size", "no window manager to take it out of fullscreen");
    return;
  }
  SendClientMessage(
      d, s.window(), "_NET_WM_STATE",
      {0, static_cast<long>(XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False)), 0, 1});
  const auto asked =
      std::make_tuple(a.x + (a.width - kNormalWidth) / 2, a.y + (a.height - kNormalHeight) / 2,
                      kNormalWidth, kNormalHeight);
  std::tuple<int, int, int, int> normal;
  const bool out = WaitFor(
      [&] {
        normal = RootGeometry(d, s.window());
        return !watch.Poll() && normal != Tuple(a);
      },
      3s);
  ASSERT_TRUE(out) << "still fullscreen at " << Describe(normal);
  switch (desktop.restore) {
    case Restore::kAsAsked:
      EXPECT_TRUE(WaitFor([&] { return (normal = RootGeometry(d, s.window())) == asked; }, 2s))
          << "at " << Describe(normal) << ", not " << Describe(asked);
      break;
    case Restore::kFrameAsAsked: {
      std::tuple<int, int, int, int> frame;
      EXPECT_TRUE(
          WaitFor([&] { return (frame = RootGeometry(d, FrameOf(d, s.window()))) == asked; }, 2s))
          << "its frame at " << Describe(frame) << ", not " << Describe(asked);
      normal = RootGeometry(d, s.window());
      EXPECT_TRUE(Within(normal, {std::get<0>(frame), std::get<1>(frame), std::get<2>(frame),
                                  std::get<3>(frame)}));
      break;
    }
    case Restore::kTiled:
      // Let it settle, then record where it was put.
      std::this_thread::sleep_for(300ms);
      normal = RootGeometry(d, s.window());
      break;
  }
  RecordProperty("normal_size", Describe(normal));
  EXPECT_TRUE(Within(RootGeometry(d, FrameOf(d, s.window())), a))
      << "its frame is at " << Describe(RootGeometry(d, FrameOf(d, s.window())));
  // The first pass that comes after: its tick was at most 300 ms before the
  // window was seen.
  const auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.shown_at() + 300ms);
  const int next = static_cast<int>(since.count() / 2000) + 1;
  const auto [x, y, w, h] = normal;
  EXPECT_TRUE(s.ShowsSkyAt(next, x, y, w, h));
}

std::vector<Case> Cases() {
  const std::vector<Desktop> on_xvfb{
      {"NoWindowManager", {}},
      {"openbox", {}, true},
      // It tiles the window, filling its monitor's workspace below its bar.
      {"i3", {"i3"}, false, Server::kXvfb, Restore::kTiled},
      {"xfwm4",
       {"dbus-run-session", "--", "xfwm4", "--compositor=on"},
       false,
       Server::kXvfb,
       Restore::kAsAsked,
       0,
       true},
      // A window fullscreen from its first map sits below its bar until
      // fullscreen is taken off and put back: two requests. Out of
      // fullscreen it has a title bar, inside the size asked for.
      {"awesome", {"awesome"}, false, Server::kXvfb, Restore::kFrameAsAsked, 2},
  };
  // They place windows by RandR's outputs and CRTCs, which Xvfb has one of.
  const std::vector<Desktop> on_xorg{
      // Its compositor, as xfwm4's, can leave a point or two off the screen.
      {"mutter",
       {"dbus-run-session", "--", "mutter", "--x11"},
       false,
       Server::kXorg,
       Restore::kAsAsked,
       0,
       true},
      {"kwin_x11", {"dbus-run-session", "--", "kwin_x11"}, false, Server::kXorg},
  };
  std::vector<Case> cases;
  for (const Layout& layout : {kSideBySide, kUnequal, kStacked}) {
    for (const Desktop& desktop : on_xvfb) cases.push_back({layout, desktop});
    for (const Desktop& desktop : on_xorg) cases.push_back({layout, desktop});
  }
  // The pointer on the monitor that is not the primary: with no window
  // manager the program places itself there; openbox and kwin_x11 are told
  // by its place which monitor it belongs on.
  for (const Layout& layout : {kSideBySide, kUnequal, kStacked}) {
    cases.push_back({layout, on_xvfb[0], true});
    cases.push_back({layout, on_xvfb[1], true});
  }
  cases.push_back({kUnequal, on_xorg[1], true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TwoMonitors, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.layout.name) + "_" + info.param.desktop.name +
         (info.param.pointer_on_b ? "_PointerOnB" : "");
});

// Without RandR, the monitors come from Xinerama, and without either the
// screen is the one monitor.
struct OlderServer {
  const char* name;
  std::vector<std::string> arguments;
  Rect covered;
};
void PrintTo(const OlderServer& o, std::ostream* os) { *os << o.name; }

class WithoutRandr : public ::testing::TestWithParam<OlderServer> {};

TEST_P(WithoutRandr, ItCoversItsMonitorExactly) {
  const Rect& want = GetParam().covered;
  ServerOptions options(1280, 800);
  options.xvfb_arguments = GetParam().arguments;
  Reference(want.width, want.height, 1);
  Session s(options, {LORVENTI_EXE});
  EXPECT_TRUE(WaitFor([&] { return RootGeometry(s.d(), s.window()) == Tuple(want); }, 3s))
      << "at " << Describe(RootGeometry(s.d(), s.window()));
  EXPECT_TRUE(s.ShowsSkyAt(1, want.x, want.y, want.width, want.height));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WithoutRandr,
    ::testing::Values(
        // Xvfb lays its Xinerama heads over each other at 0,0; the screen is
        // as large as the larger. The pointer, in its middle, is on both,
        // and Xinerama names no primary: the larger is taken.
        OlderServer{"Xinerama",
                    {"+xinerama", "-screen", "1", "1920x1080x24", "-extension", "RANDR"},
                    {0, 0, 1920, 1080}},
        OlderServer{"NeitherExtension", {"-extension", "RANDR"}, {0, 0, 1280, 800}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
