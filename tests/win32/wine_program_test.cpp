// The Windows build under wine on a private X server, both bare and under a
// window manager (openbox) as a user has one: the same sky as the in-memory
// backend draws, point for point; the click rules, frame included; closing;
// minimising, restoring and maximising; and a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

// Xlib's macros after gtest's headers, which they would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/harness/program_session.h"
#include "tests/harness/x_clicks.h"
#include "tests/win32/wine_prefix.h"
#include "tests/win32/wine_session.h"

namespace {

using namespace xtest;

ServerOptions Server(Wm wm, int width, int height) {
  return wm == Wm::kNone ? Bare(width, height) : Managed(width, height);
}

// What the shell does to the program's window (lorventi-shell.exe, in the
// same prefix): minimize, restore, maximize or close; at once, or at a moment
// given in advance.
class ShellCommand {
 public:
  ShellCommand(WineSession& s, const char* command,
               std::optional<Clock::time_point> at = std::nullopt)
      : session_(s), command_(command), at_(at) {
    argv_ = {"wine", LORVENTI_WIN32_SHELL, command};
    if (at) {
      const auto when =
          std::chrono::system_clock::now() +
          std::chrono::duration_cast<std::chrono::system_clock::duration>(*at - Clock::now());
      argv_.push_back(std::to_string(
          std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()));
    }
    Start();
  }

  // Its exit status: 0 once the command is posted.
  std::optional<int> Wait() {
    auto status = process_->WaitExit(20s);
    // NOTE: the shell is a wine process too, and meets the quirk the
    // program's start does (WineSession): an exit with 1 at once and without
    // a word. Its own "no form" takes five seconds of looking, so a silent 1
    // sooner than that is wine's, and the command is given once more: when
    // waited for at once, or before its moment has come (one waited for
    // later, past its moment, is not).
    const auto now = Clock::now();
    const bool in_time = now - started_ < 2s || (at_ && now < *at_);
    if (status == 1 && process_->Stderr().empty() && in_time) {
      std::fprintf(stderr, "wine ended with 1 at once and said nothing: starting it again\n");
      Start();
      status = process_->WaitExit(20s);
    }
    return status;
  }
  std::string Said() const { return command_ + ": " + process_->Stderr(); }

 private:
  void Start() {
    started_ = Clock::now();
    process_ = std::make_unique<Process>(argv_, session_.server().name());
  }

  WineSession& session_;
  std::string command_;
  std::optional<Clock::time_point> at_;
  std::vector<std::string> argv_;
  std::unique_ptr<Process> process_;
  Clock::time_point started_;
};
void Shell(WineSession& s, const char* command,
           std::optional<Clock::time_point> at = std::nullopt) {
  ShellCommand shell(s, command, at);
  ASSERT_EQ(shell.Wait(), 0) << shell.Said();
}

bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The picture's frame: the outer two pixels all round a w by h area.
std::vector<toolkit::Color> Frame(const Image& image) {
  std::vector<toolkit::Color> ring;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (x < kFrame || y < kFrame || x >= image.width - kFrame || y >= image.height - kFrame)
        ring.push_back(image.At(x, y));
  return ring;
}

class Wine : public ::testing::TestWithParam<Wm> {
 protected:
  WinePrefix prefix_{GetParam()};
};

TEST_P(Wine, CoversTheScreenAndDrawsTheSameSkiesPointForPoint) {
  auto s = UnderWine(Server(GetParam(), 1366, 768));
  EXPECT_EQ(RootGeometry(s.d(), s.window()), std::make_tuple(0, 0, 1366, 768));
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));
}

TEST_P(Wine, WmCloseEndsItWithZero) {
  auto s = UnderWine(Server(GetParam(), 800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  Shell(s, "close");
  EXPECT_EQ(s.program().WaitExit(10s), 0);
}

TEST_P(Wine, AltF4EndsItWithZero) {
  // Bare, wine's own Alt+F4 closes it; under openbox, the window manager's.
  auto s = UnderWine(Server(GetParam(), 800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  Display* d = s.d();
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), True, CurrentTime);
  PressKey(d, XK_F4);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), False, CurrentTime);
  XSync(d, False);
  EXPECT_EQ(s.program().WaitExit(10s), 0);
}

// Milliseconds from now until then, for a WaitFor that must be done by then.
std::chrono::milliseconds Until(Clock::time_point then) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(then - Clock::now());
}

// Pass n comes between 2000 n ms after the timer started and as much after the
// window was seen; the window shows a little after the timer starts.
constexpr auto kTimerLead = 300ms;

TEST_P(Wine, MinimisedItStillDrawsAndKeepsItsSizeRestoredItTakesItsNormalSizeCentred) {
  constexpr int kWidth = 1024, kHeight = 768;
  auto s = UnderWine(Server(GetParam(), kWidth, kHeight));
  Display* d = s.d();
  const auto shown = s.shown_at();
  // The shell's commands are started now, to come at their moments (a wine
  // process can take a second to start on a busy machine): minimised between
  // passes 1 and 2, back (maximised, as it was) after pass 2, and restored to
  // its normal size after pass 3.
  ShellCommand minimize(s, "minimize", shown + 3000ms);
  ShellCommand restore(s, "restore", shown + 4500ms);
  ShellCommand restore_normal(s, "restore", shown + 7100ms);
  ASSERT_TRUE(s.ShowsSky(1));
  const auto full_frame = Frame(s.Screen());

  // Under openbox it is unmapped; bare, wine shows it as a small bar at the
  // bottom of the screen.
  ASSERT_EQ(minimize.Wait(), 0) << minimize.Said();
  ASSERT_TRUE(WaitFor(
      [&] {
        return !Viewable(d, s.window()) ||
               RootGeometry(d, s.window()) != std::make_tuple(0, 0, kWidth, kHeight);
      },
      Until(shown + 4000ms - kTimerLead)))
      << "not minimised before pass 2";

  // The surface was left the size it had (not the minimised window's): the
  // frame is where it was, until pass 3 fits it again. And pass 2 drew while
  // minimised, as the sky that comes next is pass 3.
  ASSERT_EQ(restore.Wait(), 0) << restore.Said();
  const auto before_pass_3 = shown + 6000ms - kTimerLead;
  ASSERT_TRUE(WaitFor(
      [&] {
        return Viewable(d, s.window()) &&
               RootGeometry(d, s.window()) == std::make_tuple(0, 0, kWidth, kHeight);
      },
      Until(before_pass_3)));
  EXPECT_TRUE(WaitFor([&] { return Frame(s.Screen()) == full_frame; }, Until(before_pass_3)));
  EXPECT_TRUE(s.ShowsSky(3));

  // Restored from maximised: 857 by 650 pixels (12855 by 9750 twips),
  // centred. The surface keeps its size until pass 4 fits it: its frame's
  // bottom-right corner lies outside the window.
  ASSERT_EQ(restore_normal.Wait(), 0) << restore_normal.Said();
  const int x = (kWidth - 857) / 2, y = (kHeight - 650) / 2;
  ASSERT_TRUE(
      WaitFor([&] { return RootGeometry(d, s.window()) == std::make_tuple(x, y, 857, 650); },
              Until(shown + 8000ms - kTimerLead)))
      << std::get<2>(RootGeometry(d, s.window())) << " by "
      << std::get<3>(RootGeometry(d, s.window()));
  EXPECT_NE(Grab(d, x + 856, y + 649, 1, 1).At(0, 0), full_frame.back());
  EXPECT_TRUE(s.ShowsSkyAt(4, x, y, 857, 650));
  EXPECT_EQ(Grab(d, x + 856, y + 649, 1, 1).At(0, 0), full_frame.back());

  // Maximised again, the sky fills the screen.
  Shell(s, "maximize");
  ASSERT_TRUE(WaitFor(
      [&] { return RootGeometry(d, s.window()) == std::make_tuple(0, 0, kWidth, kHeight); }, 5s));
  EXPECT_TRUE(s.ShowsSky(5));
}

TEST(WineUnderOpenbox, MinimisedByTheWindowManagerItKeepsTickingAndComesBackWithTheNextSky) {
  WinePrefix prefix(Wm::kOpenbox);
  auto s = UnderWine(Managed(800, 600));
  Display* d = s.d();
  const auto shown = s.shown_at();
  ASSERT_TRUE(s.ShowsSky(1));
  const auto full_frame = Frame(s.Screen());
  // ICCCM: WM_CHANGE_STATE to the root asks the window manager to iconify.
  // (wine 8 unmaps the window but, as the form has no WS_MINIMIZEBOX, does
  // not minimise it for Windows: the passes meanwhile see it maximised.)
  XIconifyWindow(d, s.window(), DefaultScreen(d));
  XSync(d, False);
  ASSERT_TRUE(WaitFor([&] { return !Viewable(d, s.window()); }, Until(shown + 4000ms - kTimerLead)))
      << "not minimised before pass 2";
  std::this_thread::sleep_until(shown + 4500ms);  // pass 2 falls while it is minimised
  ASSERT_TRUE(s.program().Running());
  // EWMH: a pager or taskbar brings it back.
  SendClientMessage(d, s.window(), "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0});
  const auto before_pass_3 = shown + 6000ms - kTimerLead;
  ASSERT_TRUE(WaitFor(
      [&] {
        return Viewable(d, s.window()) &&
               RootGeometry(d, s.window()) == std::make_tuple(0, 0, 800, 600);
      },
      Until(before_pass_3)));
  EXPECT_TRUE(WaitFor([&] { return Frame(s.Screen()) == full_frame; }, Until(before_pass_3)));
  EXPECT_TRUE(s.ShowsSky(3));
}

INSTANTIATE_TEST_SUITE_P(Setups, Wine, ::testing::Values(Wm::kNone, Wm::kOpenbox),
                         [](const auto& info) { return Name(info.param); });

// --- two monitors ---

// Xorg's dummy outputs, as wine reads RandR's outputs and CRTCs.
class WineTwoMonitors : public ::testing::TestWithParam<TwoMonitorLayout> {
 protected:
  WinePrefix prefix_{Wm::kOpenbox};
};

TEST_P(WineTwoMonitors, UnderOpenboxItCoversThePrimaryAndRestoredSitsCentredOnIt) {
  const TwoMonitorLayout& layout = GetParam();
  const Rect& a = layout.a;
  ServerOptions options = Managed(layout.width, layout.height);
  options.xorg = true;
  options.monitors = {a, layout.b};
  auto s = UnderWine(options);
  Display* d = s.d();
  const auto cover = std::make_tuple(a.x, a.y, a.width, a.height);
  EXPECT_TRUE(WaitFor([&] { return RootGeometry(d, s.window()) == cover; }, 5s))
      << "at " << std::get<2>(RootGeometry(d, s.window())) << " by "
      << std::get<3>(RootGeometry(d, s.window()));
  ASSERT_TRUE(s.ShowsSkyAt(1, a.x, a.y, a.width, a.height));
  // Its sunken frame (in the system's colours, not X11's) runs round the
  // monitor's very edges.
  const auto ring = Frame(Grab(d, a.x, a.y, a.width, a.height));
  EXPECT_EQ(std::count(ring.begin(), ring.end(), kDarkBlue), 0) << "no frame at the edges";
  const Image other = Grab(d, layout.b.x, layout.b.y, layout.b.width, layout.b.height);
  EXPECT_EQ(std::count(other.pixels.begin(), other.pixels.end(), kDarkBlue), 0)
      << "dark blue on the second monitor";

  // Restored from maximised: 857 by 650 pixels, centred on its monitor.
  Shell(s, "restore");
  const auto normal =
      std::make_tuple(a.x + (a.width - 857) / 2, a.y + (a.height - 650) / 2, 857, 650);
  ASSERT_TRUE(WaitFor([&] { return RootGeometry(d, s.window()) == normal; }, 5s))
      << std::get<2>(RootGeometry(d, s.window())) << " by "
      << std::get<3>(RootGeometry(d, s.window())) << " at "
      << std::get<0>(RootGeometry(d, s.window())) << ","
      << std::get<1>(RootGeometry(d, s.window()));
  // The first pass whose tick comes after: the timer started a little
  // before the window was seen.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - s.shown_at() + kTimerLead);
  EXPECT_TRUE(s.ShowsSkyAt(static_cast<int>(since.count() / 2000) + 1, std::get<0>(normal),
                           std::get<1>(normal), 857, 650));
}

INSTANTIATE_TEST_SUITE_P(Layouts, WineTwoMonitors,
                         ::testing::Values(kSideBySide, kUnequal, kStacked),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the click table (tests/click_table.h), frame included ---

struct ClickCase {
  Wm wm;
  clicks::Case input;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << Name(c.wm) << " " << c.input.name; }

class WineClicks : public ::testing::TestWithParam<ClickCase> {
 protected:
  WinePrefix prefix_{GetParam().wm};
};

TEST_P(WineClicks, FollowTheClickRules) {
  auto s = UnderWine(Server(GetParam().wm, 800, 600));
  ASSERT_TRUE(s.ShowsSky(1));
  // Without a window manager wine can take a while to destroy a window.
  ExpectClickOutcome(s, GetParam().input,
                     {.exit = 10s, .wipe = 2s, .quiet = 500ms, .quiet_stderr = false});
}

std::vector<ClickCase> ClickCases() {
  std::vector<ClickCase> cases;
  for (Wm wm : {Wm::kNone, Wm::kOpenbox})
    for (const clicks::Case& in : clicks::CasesWithin({.frame = true})) cases.push_back({wm, in});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, WineClicks, ::testing::ValuesIn(ClickCases()),
                         [](const auto& info) {
                           return Name(info.param.wm) + "_" + info.param.input.name;
                         });

// --- a failure ---

struct FailureCase {
  Wm wm;
  const char* name;
  const char* fault;  // for the tests' build: CALL:N, or CALL:N+ from then on
};

class WineFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  WinePrefix prefix_{GetParam().wm};
};

TEST_P(WineFailure, ShowsOneBoxRunsNoPassAfterItAndEndsWithOne) {
  // The 1000th point of the first sky cannot get its device context.
  setenv("LORVENTI_FAULT", GetParam().fault, 1);
  auto s = UnderWine(Server(GetParam().wm, 800, 600), LORVENTI_WIN32_FAULTS);
  Display* d = s.d();
  const pid_t pid = s.program().pid();
  ASSERT_TRUE(WaitFor([&] { return ViewableWindows(d, pid).size() == 2; }, 8s))
      << ViewableWindows(d, pid).size() << " windows";
  std::this_thread::sleep_for(300ms);
  const Image at_failure = s.Screen();

  // Two more ticks' time: no pass starts (it would wipe the half sky, or
  // fail again and stack a second box), and the box is the only one.
  std::this_thread::sleep_for(4500ms);
  ASSERT_TRUE(s.program().Running());
  EXPECT_EQ(ViewableWindows(d, pid).size(), 2u);
  EXPECT_EQ(Differences(s.Screen(), at_failure), 0);

  // A click on the form reaches nothing: it neither closes nor wipes.
  MovePointer(d, 3, 3);
  Click(d, 1);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(s.program().Running());
  EXPECT_EQ(ViewableWindows(d, pid).size(), 2u);

  // The box's OK, and the program ends with 1.
  PressKey(d, XK_Return);
  EXPECT_EQ(s.program().WaitExit(10s), 1);
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << Name(c.wm) << " " << c.fault; }

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  for (Wm wm : {Wm::kNone, Wm::kOpenbox}) {
    cases.push_back({wm, "Once", "GetDC:1000"});
    cases.push_back({wm, "FromThenOn", "GetDC:1000+"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, WineFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) {
                           return Name(info.param.wm) + "_" + info.param.name;
                         });

}  // namespace
