// The saver in memory: its skies are the program's, pass for pass, fitted
// to the whole window; the input that ends it; the wake rule; the Linux
// command line.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "saver/saver.h"
#include "saver/wake.h"
#include "saver/x11_args.h"
#include "toolkit/memory/memory_toolkit.h"
#include "window/form1.h"

namespace {

using toolkit::Host;

// The program's drawing area is its screen less the 2-pixel frame; the
// saver's is all of its window. With the saver's window as large as that
// area, every pass must be the program's, pixel for pixel.
TEST(SaverSky, IsTheProgramsSkyPassForPassOnTheWholeWindow) {
  constexpr int kW = 800, kH = 600;
  toolkit::memory::Form program(window::Form1::Settings(), {kW + 4, kH + 4, 15});
  window::Form1 form1(program);
  toolkit::memory::Form saver_form(saver::Saver::Settings(), {kW, kH, 15});
  saver::Saver saver(saver_form, true);
  for (int pass = 1; pass <= 3; ++pass) {
    program.StopAt(2000LL * pass);
    saver_form.StopAt(2000LL * pass);
    program.Show(form1);
    saver_form.Show(saver);
    ASSERT_EQ(saver_form.Ticks(), pass);
    ASSERT_EQ(saver_form.Picture().InnerWidth(), kW);
    ASSERT_EQ(saver_form.Picture().InnerHeight(), kH);
    EXPECT_TRUE(saver_form.Picture().Pixels() == program.Picture().Pixels()) << "pass " << pass;
  }
}

TEST(SaverSky, BeforeTheFirstTickTheWindowIsTheProgramsDarkBlue) {
  toolkit::memory::Form form(saver::Saver::Settings(), {640, 480, 15});
  saver::Saver saver(form, true);
  form.StopAt(1999);
  form.Show(saver);
  EXPECT_EQ(form.Ticks(), 0);
  for (auto c : form.Picture().Pixels()) ASSERT_EQ(c, 0x00400000u);
  EXPECT_EQ(saver::Saver::Settings().back_color, window::Form1::Settings().back_color);
  EXPECT_EQ(saver::Saver::Settings().timer.interval_ms, 2000);
  EXPECT_EQ(saver::Saver::Settings().icon.data(), window::Form1::Settings().icon.data());
  EXPECT_FALSE(saver::Saver::Settings().has_border);
}

// What ends it: in a window of its own, any key, any button, a pointer
// move of more than a few pixels from where it was first seen, losing
// activation; in a daemon's window, nothing (the daemon ends it).
TEST(SaverInput, EndsOnAnyInputOnlyInAWindowOfItsOwn) {
  using Script = void (*)(toolkit::memory::Form&);
  const struct {
    const char* what;
    Script script;
    bool ends;
  } cases[] = {
      {"a key", [](auto& f) { f.KeyAt(3000); }, true},
      {"the left button", [](auto& f) { f.ClickAt(3000, toolkit::button::kLeft, 0); }, true},
      {"the right button", [](auto& f) { f.ClickAt(3000, toolkit::button::kRight, 0); }, true},
      {"the middle button with Shift",
       [](auto& f) { f.ClickAt(3000, toolkit::button::kMiddle, toolkit::shift::kShift); }, true},
      {"the pointer first seen", [](auto& f) { f.PointerAt(3000, 500, 500); }, false},
      {"the pointer nudged",
       [](auto& f) {
         f.PointerAt(3000, 500, 500);
         f.PointerAt(3001, 503, 496);
         f.PointerAt(3002, 504, 504);
       },
       false},
      {"the pointer moved",
       [](auto& f) {
         f.PointerAt(3000, 500, 500);
         f.PointerAt(3001, 503, 500);
         f.PointerAt(3002, 505, 500);
       },
       true},
      {"the pointer drifting back and forth",
       [](auto& f) {
         f.PointerAt(3000, 500, 500);
         for (int i = 1; i < 20; ++i) f.PointerAt(3000 + i, 500 + (i % 2) * 4, 500);
       },
       false},
  };
  for (const auto& c : cases) {
    for (const bool own_window : {true, false}) {
      toolkit::memory::Form form(saver::Saver::Settings(), {640, 480, 15});
      saver::Saver saver(form, own_window);
      c.script(form);
      form.StopAt(5000);
      form.Show(saver);
      EXPECT_EQ(form.Unloaded(), own_window && c.ends) << c.what << (own_window ? "" : ", hosted");
      // It ends at the input, not at a tick: the sky of the pass before stays.
      if (form.Unloaded()) {
        EXPECT_EQ(form.Ticks(), 1) << c.what;
      }
    }
  }
  toolkit::memory::Form form(saver::Saver::Settings(), {640, 480, 15});
  saver::Saver saver(form, true);
  saver.Deactivated();
  EXPECT_TRUE(form.Unloaded());
}

TEST(WakeRule, MoreThanAFewPixelsOnEitherAxis) {
  const struct {
    int dx, dy;
    bool wakes;
  } cases[] = {
      {0, 0, false}, {1, 1, false},  {4, 0, false},  {0, -4, false},  {-4, 4, false},
      {5, 0, true},  {0, 5, true},   {-5, 0, true},  {0, -5, true},   {5, 5, true},
      {4, -5, true}, {100, 0, true}, {-3, 2, false}, {-4, -4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(saver::MovedFarEnough(c.dx, c.dy), c.wakes) << c.dx << "," << c.dy;
  EXPECT_EQ(saver::kWakeDistance, 4);
}

TEST(X11Args, WhereItDrawsOrWhatIsWrong) {
  using K = Host::Kind;
  const std::optional<std::string_view> none;
  const struct {
    std::vector<std::string> args;
    std::optional<std::string_view> env;
    K kind;
    std::uint64_t window;
    const char* error;  // a part of the error line, or nullptr
  } cases[] = {
      {{"s"}, none, K::kOwnWindow, 0, nullptr},
      {{"s", "-root"}, none, K::kRoot, 0, nullptr},
      {{"s", "--root"}, none, K::kRoot, 0, nullptr},
      {{"s"}, "0x1200007", K::kForeignWindow, 0x1200007, nullptr},
      {{"s"}, "0X1200007", K::kForeignWindow, 0x1200007, nullptr},
      {{"s", "--root"}, "0x1200007", K::kForeignWindow, 0x1200007, nullptr},  // xscreensaver
      {{"s", "-root"}, "18874375", K::kForeignWindow, 18874375, nullptr},     // xsecurelock
      {{"s", "-window-id", "0x400001"}, none, K::kForeignWindow, 0x400001, nullptr},
      {{"s", "--window-id", "4194305"}, none, K::kForeignWindow, 4194305, nullptr},
      {{"s", "-window-id", "0x400001"}, "0x1200007", K::kForeignWindow, 0x400001, nullptr},
      {{"s", "-window-id", "0x400001", "-root"}, none, K::kForeignWindow, 0x400001, nullptr},
      {{"s", "-window-id"}, none, K::kOwnWindow, 0, "needs a window id"},
      {{"s", "-window-id", "root"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s", "-window-id", "0x"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s", "-window-id", "0"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s", "-window-id", "-5"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s", "-window-id", "12x"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s", "-window-id", "0x100000000"}, none, K::kOwnWindow, 0, "not a window id"},
      {{"s"}, "", K::kOwnWindow, 0, "XSCREENSAVER_WINDOW"},
      {{"s"}, "0xzz", K::kOwnWindow, 0, "XSCREENSAVER_WINDOW"},
      {{"s", "-fps"}, none, K::kOwnWindow, 0, "unknown argument \"-fps\""},
      {{"s", "root"}, none, K::kOwnWindow, 0, "unknown argument"},
  };
  for (const auto& c : cases) {
    const saver::X11Args parsed = saver::ParseX11Args(c.args, c.env);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    if (c.error) {
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << line << "-> " << parsed.error;
      continue;
    }
    EXPECT_EQ(parsed.error, "") << line;
    EXPECT_EQ(parsed.host.kind, c.kind) << line;
    EXPECT_EQ(parsed.host.window, c.window) << line;
  }
}

}  // namespace
