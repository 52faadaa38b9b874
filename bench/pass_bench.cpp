// What a drawing pass costs on the in-memory backend: with its busy pause,
// without it, and the pause on its own.
#include <benchmark/benchmark.h>

#include "sky/pause.h"
#include "sky/sky.h"
#include "toolkit/memory/memory_toolkit.h"
#include "window/form1.h"

namespace {

template <std::uint32_t PauseSteps>
void BM_Pass(benchmark::State& state) {
  toolkit::memory::Form form(window::Form1::Settings(), {1920, 1080, 15});
  window::Form1(form).Load();
  form.Picture().set_logging(false);
  sky::Generator generator;
  for (auto _ : state) sky::DrawSky<PauseSteps>(form, generator);
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * sky::kPlotsPerPass,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Pass<sky::kPauseSteps>)->Name("pass/with_pause")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass<0>)->Name("pass/without_pause")->Unit(benchmark::kMicrosecond);

void BM_Pause(benchmark::State& state) {
  for (auto _ : state) sky::BusyPause(sky::kPauseSteps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * sky::kPauseSteps,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Pause)->Name("pause/30000_steps")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
