// The drawing pass on a real X server against a pass-shaped raw Xlib
// baseline that flushes after every point. Needs $DISPLAY (bench/x11.sh
// starts an Xvfb for it).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/form_bench.h"
#include "sky/pause.h"
#include "toolkit/platform.h"

namespace {

// Clear, then 2,000 times pause + point + flush, then 200 times point + flush.
template <std::uint32_t PauseSteps>
void BM_RawXlibBaseline(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return state.SkipWithError("no display");
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, w, h, 0, 0, 0x000040);
  XMapWindow(d, win);
  XSync(d, False);
  GC gc = XCreateGC(d, win, 0, nullptr);
  XSetForeground(d, gc, 0xFFFFFF);
  unsigned seed = 1;
  for (auto _ : state) {
    XClearWindow(d, win);
    for (int i = 0; i < 2000; ++i) {
      sky::BusyPause(PauseSteps);
      seed = seed * 1103515245 + 12345;
      XDrawPoint(d, win, gc, static_cast<int>(seed % w), static_cast<int>((seed >> 16) % h));
      XFlush(d);
    }
    for (int i = 0; i < 200; ++i) {
      seed = seed * 1103515245 + 12345;
      XDrawPoint(d, win, gc, static_cast<int>(seed % w), static_cast<int>((seed >> 16) % h));
      XFlush(d);
    }
  }
  XSync(d, False);
  XFreeGC(d, gc);
  XCloseDisplay(d);
}
BENCHMARK(BM_RawXlibBaseline<sky::kPauseSteps>)
    ->Name("x11/raw_xlib_baseline")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
// The same without the pauses: what it costs beyond them.
BENCHMARK(BM_RawXlibBaseline<0>)
    ->Name("x11/raw_xlib_baseline_without_pause")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

template <std::uint32_t PauseSteps>
void BM_OurPass(benchmark::State& state) {
  const toolkit::FormSettings settings = bench::BackToBack();
  const auto form = toolkit::CreateForm(settings);
  bench::PassEvents<PauseSteps> events(*form, state);
  form->Show(events);
}
BENCHMARK(BM_OurPass<sky::kPauseSteps>)
    ->Name("x11/our_pass")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50);
BENCHMARK(BM_OurPass<0>)
    ->Name("x11/our_pass_without_pause")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(200);

BENCHMARK(bench::PausesOfOnePass)
    ->Name("x11/pauses_of_one_pass")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
