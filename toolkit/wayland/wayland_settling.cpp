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
    if (const auto view = AnswerView()) {
      answer_due_ = false;
      step.commit = true;
      SetView(step, *view);
    } else if (!in_pass_) {
      answer_due_ = false;
      Settle(step);
      step.commit = true;
    }
  }
  if (pending_ && !in_pass_ && now >= settle_at_) Settle(step);
  return step;
}

std::optional<Settling::Clock::time_point> Settling::Deadline() const {
  // What waits for the end of a pass has none.
  if (!shown_) return std::nullopt;
  if (answer_due_ && (!in_pass_ || AnswerView())) return Clock::time_point{};  // at once
  if (pending_ && !in_pass_) return settle_at_;
  return std::nullopt;
}

Settling::Step Settling::PassStarts() {
  Step step;
  if (!shown_) return step;
  if (answer_due_) step.commit = true;
  answer_due_ = false;
  Settle(step);
  in_pass_ = true;
  return step;
}

Settling::Step Settling::PassEnds(Clock::time_point now) {
  in_pass_ = false;
  return Due(now);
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
