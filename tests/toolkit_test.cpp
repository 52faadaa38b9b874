// The toolkit's shared parts: the logical-to-pixel mapping, sizes in twips,
// the timer's schedule, and the in-memory backend's event loop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/test_settings.h"
#include "toolkit/memory/memory_toolkit.h"
#include "toolkit/modifiers.h"
#include "toolkit/tick_schedule.h"

namespace {

struct Surface {
  toolkit::FormSettings settings = testing_support::TestSettings();
  toolkit::memory::Form form;
  Surface(int outer_w, int outer_h, double tpp = 15) : form(settings, {outer_w, outer_h, tpp}) {
    auto& p = form.Picture();
    p.SetWidth(static_cast<float>(outer_w * tpp));
    p.SetHeight(static_cast<float>(outer_h * tpp));
  }
};

TEST(PictureBox, MapsTheLogicalSquareOntoTheDrawingArea) {
  // 1366 by 768 outside, a 2-pixel frame: 1362 by 764 inside.
  Surface s(1366, 768);
  auto& p = s.form.Picture();
  ASSERT_EQ(p.InnerWidth(), 1362);
  ASSERT_EQ(p.InnerHeight(), 764);
  p.Scale(0, 0, 500, 500);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float x, y;
    bool visible;
    int column, row;
  } cases[] = {
      {0, 0, true, 0, 0},
      {250, 250, true, 681, 382},
      {499.99997f, 499.99997f, true, 1361, 763},
      {500, 250, false, 0, 0},  // the far edge is just off the area
      {250, 500, false, 0, 0},
      {-0.001f, 250, false, 0, 0},  // no clamping onto column 0
      {-80, -80, false, 0, 0},
      {580, 580, false, 0, 0},
      {nan, 10, false, 0, 0},
      // floor(x × 1362 / 500): 1.2 × 1362 / 500 = 3.2688 → 3; 101 × 1362 / 500 = 275.124 → 275
      {1.2f, 101, true, 3, 154},
  };
  for (const auto& c : cases) {
    const toolkit::Pixel px = p.ToPixel(c.x, c.y);
    EXPECT_EQ(px.visible, c.visible) << c.x << "," << c.y;
    if (c.visible) {
      EXPECT_EQ(px.column, c.column) << c.x << "," << c.y;
      EXPECT_EQ(px.row, c.row) << c.x << "," << c.y;
    }
  }
}

TEST(PictureBox, MappingIsComputedInDouble) {
  // A width where the float product x × w would round to the next whole
  // number but the double one stays below it.
  Surface s(1004, 1004);  // 1000 by 1000 inside
  auto& p = s.form.Picture();
  p.Scale(0, 0, 500, 500);
  const float x = std::nextafter(0.5f, 0.0f);  // × 1000 / 500 = 0.99999994…, floor 0
  EXPECT_EQ(p.ToPixel(x, 0).column, 0);
  EXPECT_EQ(p.ToPixel(0.5f, 0).column, 1);
}

TEST(PictureBox, DrawsOnlyInsideItsArea) {
  Surface s(14, 14);  // 10 by 10 inside
  auto& p = s.form.Picture();
  p.Cls();
  p.Scale(0, 0, 500, 500);
  p.PSet(0, 0, 0xFFFFFF);
  p.PSet(499, 499, 0x0000FF);
  p.PSet(-1, 0, 0x00FF00);
  p.PSet(500, 500, 0x00FF00);
  EXPECT_EQ(p.PixelAt(0, 0), 0xFFFFFFu);
  EXPECT_EQ(p.PixelAt(9, 9), 0x0000FFu);
  int background = 0;
  for (auto c : p.Pixels()) background += c == 0x00400000u;
  EXPECT_EQ(background, 98);
}

TEST(PictureBox, SizesAreTwipsAtTheBackendsDpi) {
  const struct {
    double tpp;
    float set_w, set_h;
    int inner_w, inner_h;
  } cases[] = {
      {15, 1920 * 15, 1080 * 15, 1916, 1076},       // 96 dpi
      {7.5, 1920 * 7.5f, 1080 * 7.5f, 1916, 1076},  // 192 dpi
      {15, 12855, 9735, 853, 645},                  // the initial size: 857 by 649
      {15, 10, 10, 0, 0},                           // smaller than its frame
  };
  for (const auto& c : cases) {
    Surface s(100, 100, c.tpp);
    auto& p = s.form.Picture();
    p.SetWidth(c.set_w);
    p.SetHeight(c.set_h);
    EXPECT_EQ(p.InnerWidth(), c.inner_w);
    EXPECT_EQ(p.InnerHeight(), c.inner_h);
    EXPECT_EQ(p.Width(), static_cast<float>(std::lround(c.set_w / c.tpp) * c.tpp));
  }
}

TEST(TickSchedule, KeepsItsGridAndNeverRunsTicksBackToBack) {
  const struct {
    std::int64_t fired_at;  // when the tick due at 2000 actually started
    std::int64_t next;
  } cases[] = {
      {2000, 4000},    // on time
      {2003, 4000},    // a little late: the grid holds
      {3999, 4000},    // a millisecond short of an interval late: 4000 is still ahead
      {4000, 6000},    // exactly an interval late: this tick is 4000's, not one before it
      {4001, 6000},    // overran one deadline: that tick comes at once, then the grid
      {4500, 6000},    // (as above)
      {5999, 6000},    // a millisecond short of two intervals late
      {6000, 8000},    // exactly two intervals late
      {6001, 8000},    // several deadlines passed by: they are dropped
      {9100, 10000},   // (as above)
      {10000, 12000},  // exactly four intervals late
  };
  for (const auto& c : cases) {
    toolkit::TickSchedule t(0, 2000);
    EXPECT_FALSE(t.Due(1999));
    EXPECT_TRUE(t.Due(2000));
    t.Fired(c.fired_at);
    EXPECT_EQ(t.NextDeadline(), c.next) << c.fired_at;
    // Never a second tick at the moment one starts.
    EXPECT_FALSE(t.Due(c.fired_at)) << c.fired_at;
  }
}

struct Recorder final : toolkit::FormEvents {
  toolkit::memory::Form& form;
  std::vector<std::string> seen;
  explicit Recorder(toolkit::memory::Form& f) : form(f) {}
  void Load() override { seen.push_back("load@" + std::to_string(form.Now())); }
  void Timer() override { seen.push_back("tick@" + std::to_string(form.Now())); }
  void MouseDown(std::int16_t b, std::int16_t s, float, float) override {
    seen.push_back("down" + std::to_string(b) + "/" + std::to_string(s) + "@" +
                   std::to_string(form.Now()));
    if (b == 9) form.Unload();
  }
};

// The shift state every backend reports: each of Shift, Ctrl and Alt its
// own bit, whatever else is held.
TEST(ShiftState, HasOneBitForEachOfShiftCtrlAndAlt) {
  struct Case {
    bool shift, ctrl, alt;
    std::int16_t want;
  };
  using namespace toolkit::shift;
  for (const Case& c :
       {Case{false, false, false, 0}, Case{true, false, false, kShift},
        Case{false, true, false, kCtrl}, Case{false, false, true, kAlt},
        Case{true, true, false, kShift | kCtrl}, Case{true, false, true, kShift | kAlt},
        Case{false, true, true, kCtrl | kAlt}, Case{true, true, true, kShift | kCtrl | kAlt}})
    EXPECT_EQ(toolkit::ShiftState(c.shift, c.ctrl, c.alt), c.want) << c.shift << c.ctrl << c.alt;
}

TEST(MemoryForm, RunsLoadThenTicksAndClicksInTheOrderTheyArrive) {
  auto settings = testing_support::TestSettings();
  toolkit::memory::Form form(settings);
  Recorder r(form);
  form.ClickAt(4500, 2, 0);
  form.ClickAt(4000, 1, 1);  // arrives with the tick at 4000: clicks first
  form.ClickAt(7000, 9, 0);  // unloads
  form.ClickAt(7500, 2, 0);  // never seen
  EXPECT_EQ(form.Show(r), 0);
  const std::vector<std::string> want = {"load@0",       "tick@2000", "down1/1@4000", "tick@4000",
                                         "down2/0@4500", "tick@6000", "down9/0@7000"};
  EXPECT_EQ(r.seen, want);
  EXPECT_TRUE(form.Unloaded());
}

TEST(MemoryForm, StopsAtTheStopTimeWithoutUnloading) {
  auto settings = testing_support::TestSettings();
  toolkit::memory::Form form(settings);
  Recorder r(form);
  form.StopAt(7999);
  form.Show(r);
  EXPECT_EQ(form.Ticks(), 3);
  EXPECT_FALSE(form.Unloaded());
  EXPECT_EQ(form.Now(), 7999);
}

}  // namespace
