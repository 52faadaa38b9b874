// Where the Windows form's window goes on its monitor, in memory: the
// normal-size window and the corner a maximised one is given, on monitors
// anywhere on the desktop and with the taskbar on each side.
#include "toolkit/win32/win32_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace toolkit::win32 {

void PrintTo(const Box& b, std::ostream* os) {
  *os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}
void PrintTo(const Corner& c, std::ostream* os) { *os << "(" << c.x << "," << c.y << ")"; }

namespace {

struct Maximised {
  const char* name;
  Box monitor, work;
  Corner corner;
};
void PrintTo(const Maximised& m, std::ostream* os) { *os << m.name; }

class MaximisedWindow : public ::testing::TestWithParam<Maximised> {};

TEST_P(MaximisedWindow, IsGivenTheMonitorsCornerMeasuredFromTheWorkArea) {
  const Maximised& c = GetParam();
  const Corner corner = MaximizedCorner(c.monitor, c.work);
  EXPECT_EQ(corner, c.corner);
  // Placed from the work area's corner, it lands on the monitor's.
  EXPECT_EQ(c.work.left + corner.x, c.monitor.left);
  EXPECT_EQ(c.work.top + corner.y, c.monitor.top);
}

INSTANTIATE_TEST_SUITE_P(
    Taskbars, MaximisedWindow,
    ::testing::Values(
        Maximised{"None", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {0, 0}},
        Maximised{"Bottom", {0, 0, 1280, 800}, {0, 0, 1280, 760}, {0, 0}},
        Maximised{"Right", {0, 0, 1280, 800}, {0, 0, 1220, 800}, {0, 0}},
        Maximised{"Top", {0, 0, 1280, 800}, {0, 40, 1280, 800}, {0, -40}},
        Maximised{"Left", {0, 0, 1280, 800}, {60, 0, 1280, 800}, {-60, 0}},
        Maximised{"TopAndLeft", {0, 0, 1280, 800}, {60, 40, 1280, 800}, {-60, -40}},
        // A second monitor right of the primary, its own taskbar at the top.
        Maximised{"TopOfTheSecond", {1280, 0, 2560, 1024}, {1280, 30, 2560, 1024}, {0, -30}},
        // One left of and above the primary, where coordinates are negative.
        Maximised{"LeftOfOneAboveLeft", {-1024, -768, 0, 0}, {-964, -768, 0, 0}, {-60, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Normal {
  const char* name;
  Box monitor;
  long width, height;
  bool centred;
  Box window;
};
void PrintTo(const Normal& n, std::ostream* os) { *os << n.name; }

class NormalSizeWindow : public ::testing::TestWithParam<Normal> {};

TEST_P(NormalSizeWindow, SitsCentredOnItsMonitorOrAtItsCorner) {
  const Normal& c = GetParam();
  EXPECT_EQ(NormalWindow(c.monitor, c.width, c.height, c.centred), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, NormalSizeWindow,
    ::testing::Values(
        Normal{"Centred", {0, 0, 1024, 768}, 857, 650, true, {83, 59, 940, 709}},
        Normal{"CentredOnTheSecond", {1280, 0, 2560, 1024}, 857, 650, true, {1491, 187, 2348, 837}},
        Normal{"CentredLeftOfThePrimary", {-1024, 0, 0, 768}, 857, 650, true, {-941, 59, -84, 709}},
        // Larger than its monitor, it overhangs it as much on each side.
        Normal{"LargerThanItsMonitor", {0, 0, 1280, 800}, 1400, 900, true, {-60, -50, 1340, 850}},
        Normal{"AtTheCorner", {1280, 0, 2560, 1024}, 857, 650, false, {1280, 0, 2137, 650}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace toolkit::win32
