// What the backends' benchmarks share: Form1's own form with its timer at
// one millisecond, so the passes come back to back through the backend's
// real event loop, each timed alone; and the bare pauses of one pass.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "sky/pause.h"
#include "sky/sky.h"
#include "window/form1.h"

namespace bench {

inline toolkit::FormSettings BackToBack() {
  toolkit::FormSettings settings = window::Form1::Settings();
  settings.timer.interval_ms = 1;
  return settings;
}

// Runs Form1's Load, then one pass a tick until the benchmark has enough.
// A backend's benchmark may look at its form before and after each pass.
template <std::uint32_t PauseSteps>
class PassEvents : public toolkit::FormEvents {
 public:
  PassEvents(toolkit::Form& form, benchmark::State& state) : form_(form), state_(state) {}
  void Load() override { window::Form1(form_).Load(); }
  void Timer() override {
    if (!state_.KeepRunning()) return form_.Unload();
    BeforePass();
    const auto start = std::chrono::steady_clock::now();
    sky::DrawSky<PauseSteps>(form_, random_);
    state_.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    AfterPass();
  }
  void MouseDown(std::int16_t, std::int16_t, float, float) override {}

 protected:
  virtual void BeforePass() {}
  virtual void AfterPass() {}

  toolkit::Form& form_;
  benchmark::State& state_;

 private:
  sky::Generator random_;
};

// The 2,000 pauses of one pass and nothing else.
inline void PausesOfOnePass(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < sky::kGalaxies * sky::kPointsPerGalaxy; ++i)
      sky::BusyPause(sky::kPauseSteps);
}

}  // namespace bench
