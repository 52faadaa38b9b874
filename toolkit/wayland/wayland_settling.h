// How the Wayland window's size settles: from the configures, the scale, the
// clock and the passes, what each configure is answered with, what the
// surface shows its buffers at, and when buffers are built. Plain values, no
// wl_* object, so that the tests can run every sequence in memory; the form
// does with its surface what a Step says.
//
// The rule:
//  - Until the window is shown, what is asked for is taken at once; the
//    first buffers are built for it as it shows.
//  - A configure is answered at once with the buffers there are: at their
//    own size where xdg-shell allows it (fullscreen: no larger than asked;
//    maximised: exactly as asked; otherwise any size), else through the
//    viewport at the size asked for, else (no viewport) with buffers built
//    for it there and then.
//  - A new size or scale is built for once nothing has changed for the
//    settle time, or when a pass starts, whichever is first. So a move
//    between outputs, which brings its configure and its new scale some tens
//    of milliseconds apart, builds once. Nothing is built during a pass: the
//    form tells this nothing then, as the compositor's events wait in their
//    queue until the pass has ended.
//  - Settled, the buffers are of the size and scale last asked for and the
//    surface shows them at their own size. A size that comes back to the
//    buffers' own before it settles needs no buffers, only its view again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "toolkit/toolkit.h"

namespace toolkit::wayland {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// How the surface shows its buffer: at a whole buffer scale and, through
// the viewport, at a destination size (none: the buffer's size over its
// scale).
struct View {
  int buffer_scale = 1;
  std::optional<Size> destination;
  bool operator==(const View&) const = default;
};

// What buffers are built for: a logical size, its device pixels at the
// scale and what one is worth, and how the surface maps them onto it.
struct Shape {
  Size logical;
  Size device;
  double twips_per_pixel = kTwipsPerNormalPixel;
  int buffer_scale = 1;
  bool fractional = false;  // through the viewport, at buffer scale 1
  bool operator==(const Shape&) const = default;
  // Buffers of this shape shown at their logical size.
  View OwnView() const {
    return {buffer_scale, fractional ? std::optional<Size>(logical) : std::nullopt};
  }
};

// How large an answer to a configure may be, by its states.
enum class Fit {
  kAny,       // a normal window
  kNoLarger,  // fullscreen
  kExact,     // maximised
};

class Settling {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kSettleTime = std::chrono::milliseconds(150);

  // What the form does now, in this order: sets the view; builds buffers of
  // drawn()'s shape (new ones where the device size differs) and repaints
  // into them; commits, with the repaint where there is one.
  struct Step {
    std::optional<View> view;
    bool build = false;
    bool commit = false;
    bool Any() const { return view || build || commit; }
  };

  // Whether the surface has a viewport.
  void SetViewport(bool viewport) { viewport_ = viewport; }
  // A configure, acknowledged: `wanted` is its size at the scale there is.
  void Configured(const Shape& wanted, Fit fit, Clock::time_point now);
  // The scale may have changed: `wanted` is the size last asked for at it.
  void Rescaled(const Shape& wanted, Clock::time_point now);
  // The window shows: its first buffers.
  Step Show();
  // Outside a pass, whenever the program wakes.
  Step Due(Clock::time_point now);
  // When Due next has something to do, if anything.
  std::optional<Clock::time_point> Deadline() const;
  // A pass draws at the size it is about to be shown at. Its step has no
  // commit: the pass draws, and its first commit carries the view, the new
  // buffers and any answer due.
  Step PassStarts();

  // What a pass draws at: the buffers', or before they are built, what is
  // asked for.
  const Shape& drawn() const { return shown_ ? built_ : wanted_; }
  const View& view() const { return view_; }
  // Nothing left to answer or build, and the buffers shown at their size.
  bool Settled() const {
    return !answer_due_ && !pending_ && built_ == wanted_ && view_ == built_.OwnView();
  }

 private:
  std::optional<View> AnswerView() const;
  void Settle(Step& step);
  void SetView(Step& step, const View& view);

  bool viewport_ = false;
  bool shown_ = false;
  Shape wanted_, built_;
  Fit fit_ = Fit::kAny;
  View view_;
  bool answer_due_ = false;
  bool pending_ = false;  // wanted_ changed since the last settle
  Clock::time_point settle_at_{};
};

}  // namespace toolkit::wayland
