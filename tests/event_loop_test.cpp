// The event loop the X11, Wayland and web backends share, driven by a
// backend of the test's own on a clock of the test's own: passes of chosen
// lengths, clicks that arrive while one runs, and the ticks that follow.
// The clock is this file's NowMs, which the loop is linked against in place
// of the monotonic one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/event_loop.h"
#include "toolkit/run_time.h"

namespace {
std::int64_t g_now = 0;  // the test clock, in milliseconds
}  // namespace

std::int64_t toolkit::NowMs() { return g_now; }

namespace {

struct Click {
  std::int64_t at;  // when it reaches the connection, from the start
  std::int16_t button;
};

// The loop's two sides at once: the backend, which hands over the clicks
// that have arrived and lets time pass in Sleep, and the form's handlers,
// whose tick takes as long as the case says its pass does.
class FakeBackend final : public toolkit::LoopBackend, public toolkit::FormEvents {
 public:
  // Starts the clock far from zero, as a monotonic clock is; times below
  // count from there. The loop ends at 9,000 ms.
  FakeBackend(std::vector<Click> clicks, std::vector<std::int64_t> pass_ms)
      : clicks_(std::move(clicks)), pass_ms_(std::move(pass_ms)) {
    g_now = kStart;
  }

  std::vector<std::string> seen;  // what the form saw, and when

  bool DispatchPending() override {
    EXPECT_FALSE(in_tick_) << "events looked at during a pass";
    while (next_click_ < clicks_.size() && kStart + clicks_[next_click_].at <= g_now)
      MouseDown(clicks_[next_click_++].button, 0, 0, 0);
    return g_now < kStart + 9000;
  }
  void TickStarts() override {
    EXPECT_FALSE(in_tick_);
    in_tick_ = true;
  }
  void TickDone() override {
    EXPECT_TRUE(in_tick_);
    in_tick_ = false;
  }
  void Sleep(std::int64_t now, std::int64_t wait_ms) override {
    EXPECT_EQ(now, g_now);
    EXPECT_TRUE(wait_ms > 0 || wait_ms == -1) << "slept " << wait_ms << " ms at " << Now();
    // News wakes the sleeper early; otherwise the timer's deadline does.
    std::int64_t until = wait_ms < 0 ? kStart + 9000 : now + wait_ms;
    if (next_click_ < clicks_.size() && kStart + clicks_[next_click_].at < until)
      until = kStart + clicks_[next_click_].at;
    g_now = std::max(g_now + 1, until);
  }

  void Load() override {}
  void Timer() override {
    EXPECT_TRUE(in_tick_) << "a tick outside TickStarts and TickDone";
    seen.push_back("tick@" + std::to_string(Now()));
    const std::size_t n = ticks_++;
    g_now += n < pass_ms_.size() ? pass_ms_[n] : 50;
  }
  void MouseDown(std::int16_t button, std::int16_t, float, float) override {
    seen.push_back("click" + std::to_string(button) + "@" + std::to_string(Now()));
  }

 private:
  static constexpr std::int64_t kStart = 1'000'000'000;
  static std::int64_t Now() { return g_now - kStart; }

  std::vector<Click> clicks_;
  std::size_t next_click_ = 0;
  std::vector<std::int64_t> pass_ms_;  // each tick's pass, in order; later ones 50 ms
  std::size_t ticks_ = 0;
  bool in_tick_ = false;
};

struct LoopCase {
  const char* name;
  std::vector<std::int64_t> pass_ms;
  std::vector<Click> clicks;
  std::vector<std::string> want;  // what the form sees up to 9,000 ms
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class SharedLoop : public ::testing::TestWithParam<LoopCase> {};

// A pass that overruns a deadline is followed by that tick at once, after
// the clicks that came while it ran, and then by the original grid: no
// tick lost, none twice.
TEST_P(SharedLoop, RunsAMissedTickOnceAtTheEndOfTheOverrunningPassThenKeepsTheGrid) {
  const LoopCase& c = GetParam();
  FakeBackend backend(c.clicks, c.pass_ms);
  toolkit::RunEventLoop(backend, backend, {2000, true});
  EXPECT_EQ(backend.seen, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SharedLoop,
    ::testing::Values(LoopCase{"ShortPassesKeepTheGrid",
                               {50, 50, 50, 50},
                               {{3000, 1}},
                               {"tick@2000", "click1@3000", "tick@4000", "tick@6000", "tick@8000"}},
                      LoopCase{"APassOfExactlyOneIntervalIsFollowedByTheNextTickAtOnce",
                               {2000, 50, 50},
                               {},
                               {"tick@2000", "tick@4000", "tick@6000", "tick@8000"}},
                      LoopCase{"APassOverrunningOneDeadlineAnswersItsClicksThenTheMissedTick",
                               {2500, 50, 50},
                               {{3000, 1}, {4200, 2}, {4600, 1}},
                               {"tick@2000", "click1@4500", "click2@4500", "tick@4500",
                                "click1@4600", "tick@6000", "tick@8000"}},
                      LoopCase{"APassOverrunningTwoDeadlinesIsFollowedByOneTick",
                               {4100, 50, 50},
                               {{5000, 1}},
                               {"tick@2000", "click1@6100", "tick@6100", "tick@8000"}},
                      LoopCase{"TheCatchUpTickOverrunningTooIsFollowedByTheNextAtOnce",
                               {2500, 2000, 50},
                               {},
                               {"tick@2000", "tick@4500", "tick@6500", "tick@8000"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With the timer off the loop sleeps without a deadline and wakes for news.
TEST(SharedLoop, WithTheTimerOffSleepsUntilNewsComes) {
  FakeBackend backend({{700, 1}, {5000, 2}}, {});
  toolkit::RunEventLoop(backend, backend, {2000, false});
  EXPECT_EQ(backend.seen, (std::vector<std::string>{"click1@700", "click2@5000"}));
}

}  // namespace
