// The drawing pass on a real Wayland compositor: what it costs beyond its
// pause, how often it commits and how much it writes to keep its two
// buffers in step. Needs $WAYLAND_DISPLAY (bench/wayland.sh starts a
// headless sway for it).
#include <benchmark/benchmark.h>

#include "bench/form_bench.h"
#include "toolkit/linux/linux_forms.h"
#include "toolkit/wayland/wayland_counters.h"

namespace {

// Also counts what the backend commits and writes for each pass.
template <std::uint32_t PauseSteps>
class CountingEvents final : public bench::PassEvents<PauseSteps> {
 public:
  using bench::PassEvents<PauseSteps>::PassEvents;
  void Report() {
    this->state_.counters["commits_per_pass"] =
        benchmark::Counter(commits_, benchmark::Counter::kAvgIterations);
    this->state_.counters["bytes_brought_up_per_pass"] =
        benchmark::Counter(bytes_, benchmark::Counter::kAvgIterations);
  }

 private:
  void BeforePass() override { before_ = toolkit::CountersOf(this->form_); }
  void AfterPass() override {
    const auto after = toolkit::CountersOf(this->form_);
    commits_ += static_cast<double>(after.commits - before_.commits);
    bytes_ += static_cast<double>(after.bytes_brought_up - before_.bytes_brought_up);
  }

  toolkit::WaylandCounters before_;
  double commits_ = 0, bytes_ = 0;
};

template <std::uint32_t PauseSteps>
void BM_OurPass(benchmark::State& state) {
  const toolkit::FormSettings settings = bench::BackToBack();
  const auto form = toolkit::CreateWaylandForm(settings);
  if (!form) return state.SkipWithError("no Wayland compositor");
  CountingEvents<PauseSteps> events(*form, state);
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

BENCHMARK(bench::PausesOfOnePass)
    ->Name("wayland/pauses_of_one_pass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
