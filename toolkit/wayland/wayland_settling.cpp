// The settling rule's bookkeeping.
#include "toolkit/wayland/wayland_settling.h"

namespace toolkit::wayland {

void Settling::Configured(const Shape& wanted, Fit fit, Clock::time_point now) {
  fit_ = fit;
  Rescaled(wanted, now);
  if (shown_) answer_due_ = true;
}

void Settling::Rescaled(const Shape& wanted, Clock::time_point now) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (!shown_) return;
  pending_ = true;
  settle_at_ = now + kSettleTime;
}

Settling::Step Settling::Show() {
  Step step;
  shown_ = true;
  built_ = wanted_;
  view_ = built_.OwnView();
  step.view = view_;
  step.build = step.commit = true;
  return step;
}

// The buffers there are, at their own size if they may be shown so, else
// at the size asked for; nothing without a viewport to show them at it.
std::optional<View> Settling::AnswerView() const {
  const Size have = built_.logical, asked = wanted_.logical;
  const bool fits =
      have == asked || fit_ == Fit::kAny ||
      (fit_ == Fit::kNoLarger && have.width <= asked.width && have.height <= asked.height);
  if (fits) return built_.OwnView();
  if (viewport_) return View{built_.buffer_scale, asked};
  return std::nullopt;
}

Settling::Step Settling::Due(Clock::time_point now) {
  Step step;
  if (!shown_) return step;
  if (answer_due_) {
    answer_due_ = false;
    step.commit = true;
    if (const auto view = AnswerView())
      SetView(step, *view);
    else
      Settle(step);
  }
  if (pending_ && now >= settle_at_) Settle(step);
  return step;
}

std::optional<Settling::Clock::time_point> Settling::Deadline() const {
  if (!shown_) return std::nullopt;
  if (answer_due_) return Clock::time_point{};  // at once
  if (pending_) return settle_at_;
  return std::nullopt;
}

Settling::Step Settling::PassStarts() {
  Step step;
  if (!shown_) return step;
  answer_due_ = false;
  Settle(step);
  // What the pass draws goes with its first commit, and the answer with it.
  step.commit = false;
  return step;
}

// Buffers for what is asked for, unless they are of it already, shown at
// their own size: the view an answer gave goes with them.
void Settling::Settle(Step& step) {
  pending_ = false;
  if (built_ != wanted_) {
    built_ = wanted_;
    step.build = step.commit = true;
  }
  SetView(step, built_.OwnView());
}

void Settling::SetView(Step& step, const View& view) {
  if (view == view_) return;
  view_ = view;
  step.view = view;
  step.commit = true;
}

}  // namespace toolkit::wayland
