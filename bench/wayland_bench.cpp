// The drawing pass on a real Wayland compositor: what it costs beyond its
// pause, how often it commits and how much it writes to keep its two
// buffers in step. Needs $WAYLAND_DISPLAY (bench/wayland.sh starts a
// headless sway for it).
#include <benchmark/benchmark.h>

#include <chrono>

#include "sky/pause.h"
#include "sky/sky.h"
#include "toolkit/platform.h"
#include "toolkit/wayland/wayland_counters.h"
#include "window/form1.h"

namespace {

// Form1's own form, ticking every millisecond instead of every 2000 so the
// passes come back to back through the real event loop.
template <std::uint32_t PauseSteps>
class BenchEvents final : public toolkit::FormEvents {
 public:
  BenchEvents(toolkit::Form& form, benchmark::State& state) : form_(form), state_(state) {}
  void Load() override { window::Form1(form_).Load(); }
  void Timer() override {
    if (!state_.KeepRunning()) return form_.Unload();
    const auto before = toolkit::CountersOf(form_);
    const auto start = std::chrono::steady_clock::now();
    sky::DrawSky<PauseSteps>(form_, random_);
    state_.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const auto after = toolkit::CountersOf(form_);
    commits_ += static_cast<double>(after.commits - before.commits);
    bytes_ += static_cast<double>(after.bytes_brought_up - before.bytes_brought_up);
  }
  void MouseDown(std::int16_t, std::int16_t, float, float) override {}
  void Report() {
    state_.counters["commits_per_pass"] =
        benchmark::Counter(commits_, benchmark::Counter::kAvgIterations);
    state_.counters["bytes_brought_up_per_pass"] =
        benchmark::Counter(bytes_, benchmark::Counter::kAvgIterations);
  }

 private:
  toolkit::Form& form_;
  benchmark::State& state_;
  sky::Generator random_;
  double commits_ = 0, bytes_ = 0;
};

template <std::uint32_t PauseSteps>
void BM_OurPass(benchmark::State& state) {
  toolkit::FormSettings settings = window::Form1::Settings();
  settings.timer.interval_ms = 1;
  const auto form = toolkit::CreateWaylandForm(settings);
  if (!form) return state.SkipWithError("no Wayland compositor");
  BenchEvents<PauseSteps> events(*form, state);
  form->Show(events);
  events.Report();
}
BENCHMARK(BM_OurPass<sky::kPauseSteps>)
    ->Name("wayland/our_pass")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);
BENCHMARK(BM_OurPass<0>)
    ->Name("wayland/our_pass_without_pause")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

void BM_Pause(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < 2000; ++i) sky::BusyPause(sky::kPauseSteps);
}
BENCHMARK(BM_Pause)
    ->Name("wayland/pauses_of_one_pass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
