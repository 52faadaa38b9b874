// The Wayland window's settling rule in memory: sequences of configures,
// scale changes and passes, run as the event loop runs them (woken by each
// event and at each deadline; a pass hears nothing till it ends, and
// commits what it drew), against a model of the surface the compositor sees
// commit by commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "toolkit/wayland/wayland_settling.h"

namespace toolkit::wayland {
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
void PrintTo(const View& v, std::ostream* os) {
  *os << "scale " << v.buffer_scale;
  if (v.destination) *os << " to " << v.destination->width << "x" << v.destination->height;
}
}  // namespace toolkit::wayland

namespace {

using toolkit::wayland::Fit;
using toolkit::wayland::Settling;
using toolkit::wayland::Shape;
using toolkit::wayland::Size;
using toolkit::wayland::View;
using Clock = Settling::Clock;

const Size kA{1600, 900}, kB{1024, 768}, kC{1280, 720}, kD{1920, 1080};

// A size at a scale in 120ths, as the outputs compute it: whole scales as
// the buffer scale, others through the viewport.
Shape ShapeOf(Size logical, int scale120) {
  if (scale120 % 120 == 0) {
    const int s = scale120 / 120;
    return {logical, {logical.width * s, logical.height * s}, 15.0 / s, s, false};
  }
  const auto device = [&](int n) { return static_cast<int>(std::lround(n * scale120 / 120.0)); };
  return {logical, {device(logical.width), device(logical.height)}, 15.0 * 120 / scale120, 1, true};
}

struct Event {
  enum What { kConfigure, kScale, kPass } what;
  int at_ms;
  Size size{};  // kConfigure
  Fit fit = Fit::kNoLarger;
  int scale120 = 120;  // kScale
  int lasting_ms = 0;  // kPass
};
Event Configure(int at, Size size, Fit fit = Fit::kNoLarger) {
  return {Event::kConfigure, at, size, fit};
}
Event Scale(int at, int scale120) { return {Event::kScale, at, {}, Fit::kNoLarger, scale120}; }
Event Pass(int at, int lasting) { return {Event::kPass, at, {}, Fit::kNoLarger, 120, lasting}; }

struct Built {
  int at_ms;
  Size device;
  bool operator==(const Built&) const = default;
};
void PrintTo(const Built& b, std::ostream* os) {
  *os << b.device.width << "x" << b.device.height << " at " << b.at_ms << " ms";
}

struct SettleCase {
  const char* name;
  Size first;  // shown fullscreen at this size
  int scale120;
  bool viewport;
  std::vector<Event> events;
  std::vector<Built> builds;  // after the first buffers
};
void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

// What the compositor has of the surface: the buffer and view committed.
struct Surface {
  std::optional<Shape> buffer;
  View view;
  // Its size in logical pixels: the viewport's destination, else the
  // buffer's over its scale.
  Size Logical() const {
    if (view.destination) return *view.destination;
    return {buffer->device.width / view.buffer_scale, buffer->device.height / view.buffer_scale};
  }
};

class Sequence {
 public:
  explicit Sequence(const SettleCase& c) : c_(c), scale120_(c.scale120), asked_(c.first) {
    settling_.SetViewport(c.viewport);
    settling_.Configured(ShapeOf(c.first, scale120_), Fit::kNoLarger, At(0));
    Do(settling_.Show(), 0);
    builds_.clear();  // the first are not counted
  }

  void Go() {
    std::vector<std::pair<int, int>> moments;  // when, and which event (-1: a pass ends)
    for (int i = 0; i < static_cast<int>(c_.events.size()); ++i) {
      moments.emplace_back(c_.events[i].at_ms, i);
      if (c_.events[i].what == Event::kPass)
        moments.emplace_back(c_.events[i].at_ms + c_.events[i].lasting_ms, -1);
    }
    std::stable_sort(moments.begin(), moments.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    int now = 0;
    std::size_t next = 0;
    const int end = moments.empty() ? 1000 : moments.back().first + 1000;
    for (int wakes = 0; now <= end; ++wakes) {
      ASSERT_LT(wakes, 1000) << "woken again and again at " << now << " ms";
      // Woken at a deadline, or by what the compositor sends; in a pass,
      // only at its end.
      const auto deadline = in_pass_ ? std::nullopt : settling_.Deadline();
      int wake = next < moments.size() ? moments[next].first : end + 1;
      if (deadline) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - At(0)).count();
        wake = std::min(wake, std::max(now, static_cast<int>(ms)));
      }
      now = wake;
      while (next < moments.size() && moments[next].first == now)
        Happen(moments[next++].second, now);
      if (!in_pass_) Do(settling_.Due(At(now)), now);
      if (now > end) break;
    }
  }

  const std::vector<Built>& builds() const { return builds_; }
  bool answer_due() const { return answer_due_; }
  const Settling& settling() const { return settling_; }
  const Surface& surface() const { return surface_; }
  Size asked() const { return asked_; }

 private:
  static Clock::time_point At(int ms) {
    return Clock::time_point{} + std::chrono::hours(1) + std::chrono::milliseconds(ms);
  }

  void Happen(int i, int now) {
    now_ = now;
    if (i < 0) {
      // A pass always draws, and commits what it drew; then the events
      // that came meanwhile are read.
      Do({std::nullopt, false, true}, now_);
      in_pass_ = false;
      for (const int held : held_) Happen(held, now);
      held_.clear();
      return;
    }
    const Event& e = c_.events[i];
    if (in_pass_ && e.what != Event::kPass) {
      held_.push_back(i);
      return;
    }
    switch (e.what) {
      case Event::kConfigure:
        asked_ = e.size;
        fit_ = e.fit;
        settling_.Configured(ShapeOf(e.size, scale120_), e.fit, At(now_));
        answer_due_ = true;  // till the next commit
        break;
      case Event::kScale:
        scale120_ = e.scale120;
        settling_.Rescaled(ShapeOf(asked_, scale120_), At(now_));
        break;
      case Event::kPass:
        Do(settling_.PassStarts(), now_);
        in_pass_ = true;
        break;
    }
  }

  // Does what a step says, as the form does, and looks at what the
  // compositor is shown.
  void Do(const Settling::Step& step, int now) {
    now_ = now;
    if (step.view) pending_view_ = *step.view;
    if (step.build) {
      pending_buffer_ = settling_.drawn();
      builds_.push_back({now, settling_.drawn().device});
    }
    if (!step.commit) return;
    surface_.buffer = pending_buffer_;
    surface_.view = pending_view_;
    answer_due_ = false;
    const Shape& buffer = *surface_.buffer;
    // wl_surface: a buffer is a whole number of times its scale.
    EXPECT_EQ(buffer.device.width % surface_.view.buffer_scale, 0) << "at " << now << " ms";
    EXPECT_EQ(buffer.device.height % surface_.view.buffer_scale, 0) << "at " << now << " ms";
    // Buffers are shown at their own size where they may be, else at the
    // size asked for. xdg-shell: fullscreen no larger than asked, maximised
    // exactly so.
    const Size shown = surface_.Logical(), own = buffer.logical;
    const bool fits =
        own == asked_ || fit_ == Fit::kAny ||
        (fit_ == Fit::kNoLarger && own.width <= asked_.width && own.height <= asked_.height);
    EXPECT_EQ(shown, fits ? own : asked_) << "at " << now << " ms";
    if (fit_ == Fit::kNoLarger) {
      EXPECT_TRUE(shown.width <= asked_.width && shown.height <= asked_.height)
          << shown.width << "x" << shown.height << " shown for " << asked_.width << "x"
          << asked_.height << " at " << now << " ms";
    }
    if (fit_ == Fit::kExact) {
      EXPECT_EQ(shown, asked_) << "at " << now << " ms";
    }
  }

  const SettleCase& c_;
  Settling settling_;
  int scale120_;
  Size asked_;
  Fit fit_ = Fit::kNoLarger;
  int now_ = 0;
  bool in_pass_ = false;
  std::vector<int> held_;  // events that came during the pass
  bool answer_due_ = false;
  std::optional<Shape> pending_buffer_;
  View pending_view_;
  Surface surface_;
  std::vector<Built> builds_;
};

class Settles : public ::testing::TestWithParam<SettleCase> {};

TEST_P(Settles, EveryPathEndsWithTheBuffersShownAtTheSizeAskedFor) {
  const SettleCase& c = GetParam();
  Sequence run(c);
  run.Go();
  EXPECT_EQ(run.builds(), c.builds);
  EXPECT_FALSE(run.answer_due()) << "a configure left unanswered";
  EXPECT_TRUE(run.settling().Settled());
  EXPECT_FALSE(run.settling().Deadline().has_value());
  // What the compositor shows last: buffers of the size and scale asked
  // for, at that size, with nothing stretching them.
  const Surface& s = run.surface();
  int scale120 = c.scale120;
  for (const Event& e : c.events)
    if (e.what == Event::kScale) scale120 = e.scale120;
  const Shape want = ShapeOf(run.asked(), scale120);
  ASSERT_TRUE(s.buffer.has_value());
  EXPECT_EQ(s.buffer->device, want.device);
  EXPECT_EQ(s.view, want.OwnView());
  EXPECT_EQ(s.Logical(), run.asked());
}

constexpr int k1 = 120, k2 = 240, k1_5 = 180;
constexpr bool kViewport = true, kNoViewport = false;

INSTANTIATE_TEST_SUITE_P(
    Sequences, Settles,
    ::testing::Values(
        SettleCase{"NothingHappens", kA, k1, kViewport, {}, {}},
        // A mode changed and changed back: shown through the viewport
        // meanwhile, no buffers built for the size that did not stay.
        SettleCase{
            "BackAfter30ms", kA, k1, kViewport, {Configure(100, kB), Configure(130, kA)}, {}},
        SettleCase{
            "BackAfter100ms", kA, k1, kViewport, {Configure(100, kB), Configure(200, kA)}, {}},
        SettleCase{"BackAfter100msAtScale2",
                   kA,
                   k2,
                   kViewport,
                   {Configure(100, kB), Configure(200, kA)},
                   {}},
        SettleCase{"BackAfter100msAt1_5",
                   kA,
                   k1_5,
                   kViewport,
                   {Configure(100, kB), Configure(200, kA)},
                   {}},
        SettleCase{"BackAfterTheSettleTime",
                   kA,
                   k1,
                   kViewport,
                   {Configure(100, kB), Configure(400, kA)},
                   {{250, {1024, 768}}, {550, {1600, 900}}}},
        SettleCase{"ToAThirdSizeThenBack",
                   kA,
                   k1,
                   kViewport,
                   {Configure(100, kB), Configure(130, kC), Configure(160, kA)},
                   {}},
        SettleCase{"ToAThirdSizeThatStays",
                   kA,
                   k1,
                   kViewport,
                   {Configure(100, kB), Configure(130, kC)},
                   {{280, {1280, 720}}}},
        SettleCase{"ToALargerSizeThenASmaller",
                   kA,
                   k1,
                   kViewport,
                   {Configure(100, kD), Configure(130, kB)},
                   {{280, {1024, 768}}}},
        SettleCase{"MaximisedSmallerIsShownAtTheSizeAsked",
                   kA,
                   k1,
                   kViewport,
                   {Configure(100, kB, Fit::kExact)},
                   {{250, {1024, 768}}}},
        SettleCase{"NormalLargerWaitsAtItsOwnSize",
                   kB,
                   k1,
                   kViewport,
                   {Configure(100, kA, Fit::kAny)},
                   {{250, {1600, 900}}}},
        // Without a viewport a buffer too large cannot wait: built at once.
        SettleCase{"NoViewportSmallerIsBuiltAtOnce",
                   kA,
                   k1,
                   kNoViewport,
                   {Configure(100, kB)},
                   {{100, {1024, 768}}}},
        SettleCase{"NoViewportBackAfter30ms",
                   kA,
                   k1,
                   kNoViewport,
                   {Configure(100, kB), Configure(130, kA)},
                   {{100, {1024, 768}}, {280, {1600, 900}}}},
        // The scale alone, and the scale with a size: a move to another
        // output, whose new scale comes some 35 ms after its configure,
        // builds once and only for the new output.
        SettleCase{"ScaleAlone", kA, k1, kViewport, {Scale(100, k2)}, {{250, {3200, 1800}}}},
        SettleCase{"ScaleAndBack", kA, k1, kViewport, {Scale(100, k2), Scale(140, k1)}, {}},
        SettleCase{"MoveToScale1",
                   kB,
                   k2,
                   kViewport,
                   {Configure(100, kC), Scale(135, k1)},
                   {{285, {1280, 720}}}},
        SettleCase{"MoveToScale2",
                   kC,
                   k1,
                   kViewport,
                   {Configure(100, kB), Scale(135, k2)},
                   {{285, {2048, 1536}}}},
        SettleCase{"ToFractional", kA, k1, kViewport, {Scale(100, k1_5)}, {{250, {2400, 1350}}}},
        // A pass builds what it needs when it starts, and nothing during it.
        SettleCase{"APassStartingMidSettle",
                   kA,
                   k1,
                   kViewport,
                   {Configure(1950, kB), Pass(2000, 40)},
                   {{2000, {1024, 768}}}},
        SettleCase{"APassStartingMidSettleAfterTheSizeCameBack",
                   kA,
                   k1,
                   kViewport,
                   {Configure(1950, kB), Configure(1980, kA), Pass(2000, 40)},
                   {}},
        SettleCase{"AConfigureDuringAPass",
                   kA,
                   k1,
                   kViewport,
                   {Pass(2000, 40), Configure(2010, kB)},
                   {{2190, {1024, 768}}}},
        SettleCase{"AConfigureDuringAPassWithoutAViewport",
                   kA,
                   k1,
                   kNoViewport,
                   {Pass(2000, 40), Configure(2010, kB)},
                   {{2040, {1024, 768}}}},
        SettleCase{"ALongPassHearsASizeThatCameBack",
                   kA,
                   k1,
                   kViewport,
                   {Pass(2000, 200), Configure(2010, kB), Configure(2100, kA)},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
