// The Windows build maximised under wine over a desktop whose work area is
// not the whole monitor (a taskbar at the top, or on the left): the corner it
// gives its maximised window is the monitor's, measured from the work area's.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

// Xlib's macros after gtest's headers, which they would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/harness/harness.h"
#include "tests/win32/wine_prefix.h"
#include "tests/win32/wine_session.h"

namespace {

using namespace xtest;

constexpr int kWidth = 1280, kHeight = 800;

struct Taskbar {
  const char* name;
  long left, top;  // the work area's corner; it reaches the screen's far edges
};
void PrintTo(const Taskbar& t, std::ostream* os) { *os << t.name; }

class WineWorkArea : public ::testing::TestWithParam<Taskbar> {
 protected:
  // Bare: winex11 puts the window where Windows' rules put it.
  WinePrefix prefix_{Wm::kNone};
};

// NOTE: wine 8 shows no taskbar; its winex11 takes the work area from the
// root window's _NET_WORKAREA (EWMH), as a desktop's panel has its window
// manager set it, once, when wine starts. The test sets it on its own X
// server before wine starts. And wine 8 takes a ptMaxPosition the program
// gives (WM_GETMINMAXINFO) as screen coordinates, where the program counts
// from the work area's corner: under wine the window lands exactly on the
// corner given, so the test reads that corner off the window's place.
TEST_P(WineWorkArea, MaximisedItIsGivenTheMonitorsCornerMeasuredFromTheWorkArea) {
  const Taskbar& bar = GetParam();
  XServer server(Bare(kWidth, kHeight));
  Display* d = server.display();
  const long area[4] = {bar.left, bar.top, kWidth - bar.left, kHeight - bar.top};
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
  XSync(d, False);

  std::optional<Process> program;
  Window window = 0;
  for (int attempt = 1; attempt <= 2 && window == 0; ++attempt) {
    program.emplace(std::vector<std::string>{"wine", LORVENTI_WIN32_EXE}, server.name());
    WaitFor(
        [&] {
          const auto windows = ViewableWindows(d, program->pid());
          window = windows.empty() ? 0 : windows.front();
          return window != 0 || !program->Running();
        },
        20s);
    // NOTE: as in WineSession, wine on a loaded machine now and then ends
    // with 1 at once and says nothing: such a start is made once more.
    if (window == 0 && (program->WaitExit(0ms) != 1 || !program->Stderr().empty())) break;
  }
  ASSERT_NE(window, 0u) << "no window: " << program->Stderr();
  const auto want =
      std::make_tuple(static_cast<int>(-bar.left), static_cast<int>(-bar.top), kWidth, kHeight);
  EXPECT_TRUE(WaitFor([&] { return RootGeometry(d, window) == want; }, 5s))
      << std::get<2>(RootGeometry(d, window)) << " by " << std::get<3>(RootGeometry(d, window))
      << " at " << std::get<0>(RootGeometry(d, window)) << ","
      << std::get<1>(RootGeometry(d, window));
}

INSTANTIATE_TEST_SUITE_P(Taskbars, WineWorkArea,
                         ::testing::Values(Taskbar{"Top", 0, 40}, Taskbar{"Left", 60, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
