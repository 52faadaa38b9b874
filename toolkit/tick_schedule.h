// When the form's timer is due, on a monotonic clock counted in milliseconds.
#pragma once

#include <cstdint>

namespace toolkit {

// Ticks fall every interval after the timer starts. A tick runs to completion
// before anything else is looked at, so ticks never nest; if one overruns the
// next deadline, that tick comes once, as soon as the overrunning one has
// returned, and the ticks after it keep to the original grid. Deadlines that
// passed by entirely are dropped rather than run back to back.
class TickSchedule {
 public:
  TickSchedule(std::int64_t start_ms, std::int64_t interval_ms)
      : interval_(interval_ms), next_(start_ms + interval_ms) {}

  std::int64_t NextDeadline() const { return next_; }
  bool Due(std::int64_t now_ms) const { return now_ms >= next_; }

  // Call as a tick starts, at now_ms.
  void Fired(std::int64_t now_ms) {
    next_ += interval_;
    if (next_ <= now_ms) next_ += ((now_ms - next_) / interval_ + 1) * interval_;
  }

 private:
  std::int64_t interval_;
  std::int64_t next_;
};

}  // namespace toolkit
