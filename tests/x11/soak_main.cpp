// Form1 on the X11 backend with its timer at 1 ms instead of 2000, so that a
// test can watch hundreds of passes. After the first and the last pass it
// says so on standard error; after the last it draws no more and waits for
// a click. usage: lorventi-soak PASSES
#include <cstdio>
#include <cstdlib>

#include "toolkit/platform.h"
#include "window/form1.h"

namespace {

class Soak final : public toolkit::FormEvents {
 public:
  Soak(toolkit::Form& form, int passes) : form1_(form), passes_(passes) {}
  void Load() override { form1_.Load(); }
  void Timer() override {
    if (done_ == passes_) return;
    form1_.Timer();
    if (++done_ == 1 || done_ == passes_) std::fprintf(stderr, "pass %d\n", done_);
  }
  void MouseDown(std::int16_t button, std::int16_t shift, float x, float y) override {
    form1_.MouseDown(button, shift, x, y);
  }

 private:
  window::Form1 form1_;
  int passes_;
  int done_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 500;
  toolkit::FormSettings settings = window::Form1::Settings();
  settings.timer.interval_ms = 1;
  const auto form = toolkit::CreateForm(settings);
  Soak soak(*form, passes);
  return form->Show(soak);
}
