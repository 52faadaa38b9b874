// Which monitor the X11 program takes, where its normal-size window goes on
// it, and which fullscreen places count as right: in memory, no server.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/x11/x11_monitors.h"

namespace {

using toolkit::x11::Monitor;
using toolkit::x11::Point;

const Monitor kLeft{0, 0, 1280, 800, false}, kRight{1280, 0, 1280, 800, false};
const Monitor kPrimaryRight{1280, 0, 1280, 800, true};
const Monitor kBig{0, 0, 1920, 1080, false}, kSmallPrimary{1920, 0, 1280, 1024, true};
const Monitor kTop{0, 0, 1280, 800, false}, kBottom{0, 800, 1280, 800, false};
// Mirrored: a laptop and a projector at the same place, of unequal sizes.
const Monitor kLaptop{0, 0, 1920, 1080, false}, kLaptopPrimary{0, 0, 1920, 1080, true};
const Monitor kProjector{0, 0, 1024, 768, false}, kProjectorPrimary{0, 0, 1024, 768, true};

struct ChoiceCase {
  const char* name;
  std::vector<Monitor> monitors;
  std::optional<Point> pointer;
  std::optional<Monitor> chosen;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, IsThePointersMonitorElseThePrimaryElseTheFirst) {
  EXPECT_EQ(toolkit::x11::ChooseMonitor(GetParam().monitors, GetParam().pointer),
            GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        ChoiceCase{"PointerOnTheSecond", {kLeft, kPrimaryRight}, Point{100, 100}, kLeft},
        ChoiceCase{"PointerOnThePrimary", {kLeft, kPrimaryRight}, Point{2000, 10}, kPrimaryRight},
        // The seam: a monitor's right and bottom edges are its neighbour's.
        ChoiceCase{"PointerOnTheSeam", {kLeft, kRight}, Point{1280, 0}, kRight},
        ChoiceCase{"PointerOnTheLastColumn", {kLeft, kRight}, Point{1279, 799}, kLeft},
        ChoiceCase{"PointerBelowTheTop", {kTop, kBottom}, Point{0, 800}, kBottom},
        // The gap below the smaller of two monitors of unequal sizes.
        ChoiceCase{"PointerInTheGap", {kBig, kSmallPrimary}, Point{2000, 1050}, kSmallPrimary},
        ChoiceCase{"PointerOnNoneNoPrimary", {kTop, kBottom}, Point{5000, 5000}, kTop},
        ChoiceCase{"NoPointerThePrimary", {kBig, kSmallPrimary}, std::nullopt, kSmallPrimary},
        ChoiceCase{"NoPointerNoPrimary", {kRight, kLeft}, std::nullopt, kRight},
        ChoiceCase{"NoMonitors", {}, Point{0, 0}, std::nullopt},
        // Monitors that overlap: of those holding the pointer the primary,
        // else the largest, whatever order they are listed in.
        ChoiceCase{"MirroredThePrimaryListedSecond",
                   {kProjector, kLaptopPrimary},
                   Point{100, 100},
                   kLaptopPrimary},
        ChoiceCase{"MirroredTheSmallerPrimary",
                   {kLaptop, kProjectorPrimary},
                   Point{100, 100},
                   kProjectorPrimary},
        ChoiceCase{"MirroredNoPrimaryTheLargest", {kProjector, kLaptop}, Point{100, 100}, kLaptop},
        ChoiceCase{"MirroredNoPrimaryTheLargestListedFirst",
                   {kLaptop, kProjector},
                   Point{100, 100},
                   kLaptop},
        // Outside the smaller one, the pointer's monitor, primary or not.
        ChoiceCase{"MirroredPointerOnTheLargerOnly",
                   {kLaptop, kProjectorPrimary},
                   Point{1500, 900},
                   kLaptop}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Centred, OnItsMonitorWithTheOddPixelToTheRightAndBelow) {
  const Point p = toolkit::x11::CentredOn(kSmallPrimary, 857, 650);
  EXPECT_EQ(p.x, 1920 + (1280 - 857) / 2);
  EXPECT_EQ(p.y, (1024 - 650) / 2);
  const Point below = toolkit::x11::CentredOn(kBottom, 857, 650);
  EXPECT_EQ(below.x, (1280 - 857) / 2);
  EXPECT_EQ(below.y, 800 + (800 - 650) / 2);
}

TEST(Centred, LargerThanItsMonitorItSticksOutOnBothSides) {
  const Point p = toolkit::x11::CentredOn(kRight, 1480, 1000);
  EXPECT_EQ(p.x, 1280 - 100);
  EXPECT_EQ(p.y, -100);
}

struct CoverCase {
  const char* name;
  int x, y, width, height;
  bool covers;
};
void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class Covers : public ::testing::TestWithParam<CoverCase> {};

TEST_P(Covers, OnlyExactlyOneMonitor) {
  const auto& c = GetParam();
  EXPECT_EQ(toolkit::x11::CoversOneMonitor({kBig, kSmallPrimary}, c.x, c.y, c.width, c.height),
            c.covers);
}

INSTANTIATE_TEST_SUITE_P(Cases, Covers,
                         ::testing::Values(CoverCase{"TheFirst", 0, 0, 1920, 1080, true},
                                           CoverCase{"TheSecond", 1920, 0, 1280, 1024, true},
                                           CoverCase{"BothAsOneScreen", 0, 0, 3200, 1080, false},
                                           // awesome's: below its bar, partly off.
                                           CoverCase{"BelowABar", 0, 20, 1920, 1080, false},
                                           CoverCase{"TheFirstsSizeOnTheSecond", 1920, 0, 1920,
                                                     1080, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
