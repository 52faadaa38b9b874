// The X11 form's rules for the window manager that need no server: which
// states a window asks for before its first map and in what order, when the
// settle check looks, and what it asks again: in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "toolkit/x11/x11_window_manager.h"

namespace {

using toolkit::FormState;
using toolkit::x11::AskAgain;
using toolkit::x11::AtomId;
using toolkit::x11::InitialStates;
using toolkit::x11::kNetWmStateFullscreen;
using toolkit::x11::kNetWmStateSkipTaskbar;
using toolkit::x11::SettleCheck;
using toolkit::x11::StateRequest;

struct InitialCase {
  const char* name;
  FormState state;
  bool skip_taskbar;
  std::vector<AtomId> states;
};
void PrintTo(const InitialCase& c, std::ostream* os) { *os << c.name; }

class Initial : public ::testing::TestWithParam<InitialCase> {};

// dwm reads only the first state: fullscreen must lead.
TEST_P(Initial, ListsFullscreenFirst) {
  EXPECT_EQ(InitialStates(GetParam().state, GetParam().skip_taskbar), GetParam().states);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Initial,
    ::testing::Values(
        InitialCase{"MaximizedOutOfTheTaskbar",
                    FormState::kMaximized,
                    true,
                    {kNetWmStateFullscreen, kNetWmStateSkipTaskbar}},
        InitialCase{"MaximizedInTheTaskbar", FormState::kMaximized, false, {kNetWmStateFullscreen}},
        InitialCase{"NormalOutOfTheTaskbar", FormState::kNormal, true, {kNetWmStateSkipTaskbar}},
        InitialCase{"NormalInTheTaskbar", FormState::kNormal, false, {}},
        InitialCase{
            "MinimizedOutOfTheTaskbar", FormState::kMinimized, true, {kNetWmStateSkipTaskbar}}),
    [](const auto& info) { return info.param.name; });

// A script of what happens after the window is shown, and when the look is
// then due (-1: never).
struct SettleStep {
  enum Kind { kMapped, kChanged, kLooked } kind;
  std::int64_t at_ms;
};
struct SettleCase {
  const char* name;
  std::vector<SettleStep> steps;
  std::int64_t due_ms;
};
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Settle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(Settle, LooksOnceWhenQuietOrAtTheLatest) {
  SettleCheck check;
  for (const SettleStep& step : GetParam().steps) {
    switch (step.kind) {
      case SettleStep::kMapped:
        check.Mapped(step.at_ms);
        break;
      case SettleStep::kChanged:
        check.Changed(step.at_ms);
        break;
      case SettleStep::kLooked:
        ASSERT_TRUE(check.Due(step.at_ms));
        check.Done();
        break;
    }
  }
  const std::int64_t due = GetParam().due_ms;
  if (due < 0) {
    EXPECT_FALSE(check.Due(1'000'000));
    EXPECT_EQ(check.Wait(0, -1), -1);
    EXPECT_EQ(check.Wait(0, 5000), 5000);
    return;
  }
  EXPECT_FALSE(check.Due(due - 1));
  EXPECT_TRUE(check.Due(due));
  // The loop's sleep ends there, or sooner if the timer says so.
  EXPECT_EQ(check.Wait(due - 50, -1), 50);
  EXPECT_EQ(check.Wait(due - 50, 10), 10);
  EXPECT_EQ(check.Wait(due - 50, 5000), 50);
}

using S = SettleStep;
INSTANTIATE_TEST_SUITE_P(
    Cases, Settle,
    ::testing::Values(
        SettleCase{"NotMapped", {}, -1},
        SettleCase{"ChangedBeforeTheMap", {{S::kChanged, 100}}, -1},
        SettleCase{"MappedAndQuiet", {{S::kMapped, 1000}}, 1200},
        SettleCase{"AChangePutsItLater", {{S::kMapped, 1000}, {S::kChanged, 1150}}, 1350},
        SettleCase{"ChangesUpToTheLimit",
                   {{S::kMapped, 1000}, {S::kChanged, 1500}, {S::kChanged, 1900}},
                   2000},
        SettleCase{"MappedAgainBeforeTheLook", {{S::kMapped, 1000}, {S::kMapped, 1100}}, 1200},
        SettleCase{
            "OnceOnly",
            {{S::kMapped, 1000}, {S::kLooked, 1200}, {S::kMapped, 3000}, {S::kChanged, 3100}},
            -1}),
    [](const auto& info) { return info.param.name; });

struct AgainCase {
  const char* name;
  bool fullscreen, covers, skip_taskbar_dropped;
  std::vector<StateRequest> requests;
};
void PrintTo(const AgainCase& c, std::ostream* os) { *os << c.name; }

class Again : public ::testing::TestWithParam<AgainCase> {};

TEST_P(Again, AsksWhatTheWindowManagerDidNotDo) {
  const AgainCase& c = GetParam();
  EXPECT_EQ(AskAgain(c.fullscreen, c.covers, c.skip_taskbar_dropped), c.requests);
}

constexpr StateRequest kOff{false, kNetWmStateFullscreen, false};
constexpr StateRequest kOn{true, kNetWmStateFullscreen, false};
constexpr StateRequest kOnAndSkip{true, kNetWmStateFullscreen, true};
constexpr StateRequest kSkip{true, kNetWmStateSkipTaskbar, false};
INSTANTIATE_TEST_SUITE_P(
    Cases, Again,
    ::testing::Values(AgainCase{"AsAsked", true, true, false, {}},
                      // fvwm: fullscreen kept, skip-taskbar dropped.
                      AgainCase{"SkipTaskbarDropped", true, true, true, {kSkip}},
                      // awesome: fullscreen, but under its bar: off and on again.
                      AgainCase{"FullscreenOffItsMonitor", true, false, false, {kOff, kOn}},
                      AgainCase{
                          "OffItsMonitorAndSkipDropped", true, false, true, {kOff, kOnAndSkip}},
                      AgainCase{"FullscreenDropped", false, true, false, {kOn}},
                      AgainCase{"NothingKept", false, false, true, {kOnAndSkip}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
