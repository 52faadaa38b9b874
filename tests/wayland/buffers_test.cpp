// The Wayland buffers' bookkeeping in memory, against a plain model of what
// has been drawn and a compositor that holds buffers as real ones do: a
// buffer it holds is never written, every frame shows everything drawn
// before it, its damage covers every pixel that changed, and a buffer that
// comes back is brought up to date by drawing again or by copying.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "toolkit/wayland/wayland_buffers.h"

namespace {

using toolkit::wayland::AddRect;
using toolkit::wayland::BufferPair;
using toolkit::wayland::Op;
using toolkit::wayland::Rect;

constexpr std::uint32_t kUnwritten = 0x12345678;

// Two buffers of plain memory, the model of what the drawing so far makes,
// and what the compositor was last sent.
class Harness {
 public:
  Harness(int width, int height) : width_(width), height_(height) {
    for (auto& m : memory_) m.assign(Size(), kUnwritten);
    pair_.Reset(width, height, memory_[0].data(), memory_[1].data());
    model_.assign(Size(), kUnwritten);
  }

  void Draw(const Op& op) {
    pair_.Draw(op);
    const Rect r = op.rect.Clip(width_, height_);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) model_[Index(x, y)] = op.pixel;
    CheckHeld();
  }

  // Sends the next frame, if there is one to send, and checks it.
  std::optional<int> Commit() {
    const auto frame = pair_.TakeFrame();
    CheckHeld();
    if (!frame) return std::nullopt;
    const auto& pixels = memory_[frame->buffer];
    EXPECT_EQ(pixels, model_) << "frame " << frames_ << " does not show all that was drawn";
    if (!shown_.empty()) {
      long outside = 0;
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
          if (pixels[Index(x, y)] == shown_[Index(x, y)]) continue;
          bool in = false;
          for (const Rect& r : frame->damage) in |= r.Covers({x, y, 1, 1});
          outside += !in;
        }
      EXPECT_EQ(outside, 0) << "changed pixels outside the damage of frame " << frames_;
    }
    shown_ = pixels;
    held_[frame->buffer] = pixels;
    ++frames_;
    return frame->buffer;
  }

  void Release(int buffer) {
    if (!held_[buffer]) return;
    held_[buffer].reset();
    pair_.Released(buffer);
  }
  bool Held(int buffer) const { return held_[buffer].has_value(); }
  BufferPair& pair() { return pair_; }
  int frames() const { return frames_; }

 private:
  std::size_t Size() const { return static_cast<std::size_t>(width_) * height_; }
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  void CheckHeld() {
    for (int i = 0; i < 2; ++i) {
      if (held_[i]) {
        ASSERT_EQ(memory_[i], *held_[i]) << "buffer " << i << " written while held";
      }
    }
  }

  int width_, height_;
  std::vector<std::uint32_t> memory_[2];
  BufferPair pair_;
  std::vector<std::uint32_t> model_, shown_;
  std::optional<std::vector<std::uint32_t>> held_[2];
  int frames_ = 0;
};

// How a compositor gives buffers back.
enum class Releases {
  kAtOnce,        // as soon as it has copied the frame (sway)
  kOnNextCommit,  // when the next one replaces it (weston)
  kLate,          // some frames later, now one, now the other
};
struct Policy {
  const char* name;
  Releases releases;
  unsigned seed;
};
void PrintTo(const Policy& p, std::ostream* os) { *os << p.name; }

class BufferPairUnder : public ::testing::TestWithParam<Policy> {};

// Passes as the program draws them: a clear, runs of points with a commit
// now and then, a fill of the drawing area, a repaint of the whole.
TEST_P(BufferPairUnder, NeverWritesAHeldBufferAndSendsEverythingDrawn) {
  constexpr int kW = 96, kH = 64;
  Harness h(kW, kH);
  std::mt19937 random(GetParam().seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto colour = [&] { return 0xFF000000u | static_cast<std::uint32_t>(random() & 0xFFFFFF); };
  h.Draw({{0, 0, kW, kH}, 0xFF000040});
  int last = -1;
  for (int step = 0; step < 6000; ++step) {
    const int what = pick(1000);
    if (what < 3) {
      h.Draw({{0, 0, kW, kH}, 0xFF000040});  // a repaint
    } else if (what < 10) {
      h.Draw({{2, 2, kW - 4, kH - 4}, 0xFF000040});  // a clear of the drawing area
    } else if (what < 14) {
      h.Draw({{pick(kW), pick(kH), pick(40) + 2, pick(30) + 2}, colour()});
    } else {
      h.Draw({{pick(kW), pick(kH), 1, 1}, colour()});
    }
    if (pick(40) == 0 || step == 5999) {
      const auto sent = h.Commit();
      if (GetParam().releases == Releases::kAtOnce && sent) h.Release(*sent);
      if (GetParam().releases == Releases::kOnNextCommit && sent) {
        if (last >= 0 && last != *sent) h.Release(last);
        last = *sent;
      }
    }
    if (GetParam().releases == Releases::kLate && pick(90) == 0) h.Release(pick(2));
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Everything drawn reaches the screen once a buffer is free.
  h.Release(0);
  h.Release(1);
  h.Commit();
  EXPECT_GT(h.frames(), 20);  // the compositor let it send some
}

INSTANTIATE_TEST_SUITE_P(Compositors, BufferPairUnder,
                         ::testing::Values(Policy{"ReleasedAtOnce", Releases::kAtOnce, 1},
                                           Policy{"ReleasedOnTheNextCommit",
                                                  Releases::kOnNextCommit, 2},
                                           Policy{"ReleasedLate", Releases::kLate, 3},
                                           Policy{"ReleasedLateOtherwise", Releases::kLate, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the compositor holds both, drawing waits; it lands, in order, in the
// first buffer that comes back.
TEST(BufferPair, DrawingWhileBothAreHeldWaitsForTheFirstToComeBack) {
  Harness h(8, 8);
  h.Draw({{0, 0, 8, 8}, 1});
  ASSERT_EQ(h.Commit(), 0);
  h.Draw({{1, 1, 1, 1}, 2});
  ASSERT_EQ(h.Commit(), 1);
  h.Draw({{2, 2, 3, 3}, 3});
  h.Draw({{3, 3, 1, 1}, 4});
  EXPECT_TRUE(h.pair().HasDrawing());
  EXPECT_FALSE(h.pair().CanDraw());
  EXPECT_EQ(h.Commit(), std::nullopt);
  h.Release(0);
  EXPECT_EQ(h.Commit(), 0);  // checked against the model: all four, in order
}

// A buffer that missed a few points has them drawn again; one that missed
// more than kMaxMissed gets the box round them copied from the other.
TEST(BufferPair, CatchesUpByDrawingAgainOrByCopyingTheBoxOfWhatItMissed) {
  constexpr int kW = 200, kH = 150;
  Harness h(kW, kH);
  h.Draw({{0, 0, kW, kH}, 1});
  ASSERT_EQ(h.Commit(), 0);
  h.Draw({{5, 5, 1, 1}, 2});  // into buffer 1, which copies the fill first
  EXPECT_EQ(h.pair().bytes_brought_up(), std::uint64_t{kW} * kH * 4);
  ASSERT_EQ(h.Commit(), 1);
  h.Release(0);
  h.Release(1);
  // Ten points in buffer 1 (the one last sent, given back): buffer 0
  // misses them, and is brought up by drawing those ten again.
  for (int i = 0; i < 10; ++i) h.Draw({{10 + i, 10, 1, 1}, 3});
  ASSERT_EQ(h.Commit(), 1);
  std::uint64_t before = h.pair().bytes_brought_up();
  h.Draw({{20, 30, 1, 1}, 4});                                     // buffer 1 held: into buffer 0
  EXPECT_EQ(h.pair().bytes_brought_up() - before, (1 + 10) * 4u);  // its missed point too
  ASSERT_EQ(h.Commit(), 0);
  h.Release(0);
  h.Release(1);
  // More than kMaxMissed points within 100 by 50 pixels at 20, 30, corners
  // first: 16 kB of points to draw again, or 20 kB to copy.
  h.Draw({{20, 30, 1, 1}, 5});
  h.Draw({{119, 79, 1, 1}, 5});
  std::mt19937 random(7);
  for (std::size_t i = 0; i < toolkit::wayland::kMaxMissed; ++i)
    h.Draw({{20 + static_cast<int>(random() % 100), 30 + static_cast<int>(random() % 50), 1, 1},
            6 + static_cast<std::uint32_t>(i)});
  ASSERT_EQ(h.Commit(), 0);
  before = h.pair().bytes_brought_up();
  h.Draw({{0, 0, 1, 1}, 7});  // buffer 0 held: into buffer 1
  // The box, and the few points drawn after it was made.
  EXPECT_GE(h.pair().bytes_brought_up() - before, 100u * 50 * 4);
  EXPECT_LT(h.pair().bytes_brought_up() - before, 100u * 50 * 4 + 64);
  EXPECT_EQ(h.Commit(), 1);
}

// After a repaint the other buffer is brought up by drawing the repaint
// again, not by a copy of what it held before as well.
TEST(BufferPair, ARepaintIsAllTheOtherBufferNeedsDrawing) {
  constexpr int kW = 40, kH = 30;
  Harness h(kW, kH);
  std::vector<Op> ops;
  for (const Op& op : toolkit::wayland::Repaint({0, 0, kW, kH}, 1, 30, 20,
                                                {{{2, 2, 26, 16}, 2},
                                                 {{0, 0, 30, 2}, 3},
                                                 {{0, 2, 2, 18}, 3},
                                                 {{28, 2, 2, 18}, 3},
                                                 {{2, 18, 26, 2}, 3}})) {
    ops.push_back(op);
    h.Draw(op);  // the model's way; the pair gets them as one repaint below
  }
  BufferPair& pair = h.pair();
  ASSERT_EQ(h.Commit(), 0);
  h.Release(0);
  pair.DrawRepaint(ops);
  ASSERT_EQ(h.Commit(), 0);
  const std::uint64_t before = pair.bytes_brought_up();
  h.Draw({{5, 5, 1, 1}, 4});  // buffer 0 held: into buffer 1
  EXPECT_EQ(pair.bytes_brought_up() - before, std::uint64_t{kW} * kH * 4);
  EXPECT_EQ(h.Commit(), 1);
}

// A clear after a pass writes back only the points the pass drew.
TEST(BufferPair, ClearingAgainCostsThePointsDrawnSinceNotTheScreen) {
  Harness h(100, 100);
  h.Draw({{0, 0, 100, 100}, 1});
  ASSERT_EQ(h.Commit(), 0);
  h.Release(0);
  for (int i = 0; i < 20; ++i) h.Draw({{i, 2 * i, 1, 1}, 2});
  ASSERT_EQ(h.Commit(), 0);
  h.Release(0);
  h.Draw({{0, 0, 100, 100}, 1});
  h.Draw({{50, 50, 1, 1}, 3});
  EXPECT_EQ(h.Commit(), 0);  // the model: the points are gone
}

// --- damage ---

struct DamageCase {
  const char* name;
  std::vector<Rect> added;
  std::vector<Rect> want;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<Rect> Points(int n) {
  std::vector<Rect> out;
  for (int i = 0; i < n; ++i) out.push_back({3 * i, i, 1, 1});
  return out;
}

class DamageList : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageList, StaysShortAndCoversAllAdded) {
  std::vector<Rect> damage;
  for (const Rect& r : GetParam().added) AddRect(damage, r);
  EXPECT_EQ(damage, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Merging, DamageList,
    ::testing::Values(
        DamageCase{"CoveredByTheLastIsDropped", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        DamageCase{
            "CoveringTheOnlyOneReplacesIt", {{2, 2, 3, 3}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        DamageCase{"ApartTheyAreKept", {{0, 0, 1, 1}, {5, 5, 1, 1}}, {{0, 0, 1, 1}, {5, 5, 1, 1}}},
        DamageCase{"ThirtyTwoAreKept", Points(32), Points(32)},
        DamageCase{"TheThirtyThirdMakesTheBoundingBox", Points(33), {{0, 0, 97, 33}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamageToSend, IsTheBufferDamageOrTheWholeSurfaceOnce) {
  const std::vector<Rect> damage = Points(5);
  EXPECT_EQ(toolkit::wayland::DamageToSend(damage, true), damage);
  EXPECT_EQ(toolkit::wayland::DamageToSend(damage, false),
            (std::vector<Rect>{{0, 0, INT32_MAX, INT32_MAX}}));
}

// --- the repaint ---

struct RepaintCase {
  const char* name;
  int box_width, box_height;
};
void PrintTo(const RepaintCase& c, std::ostream* os) { *os << c.name; }

class Repaint : public ::testing::TestWithParam<RepaintCase> {};

// The box paints itself (here one fill of its size); the background goes
// round it, and no pixel of the screen is written twice or left out.
TEST_P(Repaint, WritesEveryPixelOnce) {
  constexpr int kW = 40, kH = 30;
  const auto [name, bw, bh] = GetParam();
  std::vector<Op> box;
  if (bw > 0 && bh > 0) box.push_back({{0, 0, bw, bh}, 2});
  const auto ops = toolkit::wayland::Repaint({0, 0, kW, kH}, 1, bw, bh, box);
  std::vector<int> writes(kW * kH);
  for (const Op& op : ops) {
    const Rect r = op.rect.Clip(kW, kH);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) ++writes[y * kW + x];
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(writes[y * kW + x], 1) << "at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Boxes, Repaint,
                         ::testing::Values(RepaintCase{"TheBoxCoversTheScreen", 40, 30},
                                           RepaintCase{"NarrowerAndLower", 25, 20},
                                           RepaintCase{"Narrower", 25, 30},
                                           RepaintCase{"Lower", 40, 20}, RepaintCase{"NoBox", 0, 0},
                                           RepaintCase{"LargerThanTheScreen", 50, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Xrgb, ThePaddingByteIsOpaque) {
  EXPECT_EQ(toolkit::wayland::ToXrgb(toolkit::Rgb(0x12, 0x34, 0x56)), 0xFF123456u);
  EXPECT_EQ(toolkit::wayland::ToXrgb(0x00400000), 0xFF000040u);  // the dark blue
}

}  // namespace
