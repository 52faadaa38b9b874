// Form1 on the in-memory backend: start-up, the click rules, Star, and a
// click that arrives while a pass is drawing.
#include <gtest/gtest.h>

#include "toolkit/memory/memory_toolkit.h"
#include "window/form1.h"

namespace {

using toolkit::memory::Op;

// Each test builds this pair of form and Form1, schedules what is to happen on the form's
// simulated clock (StopAt, ClickAt or a plot hook), and then calls Show, which runs the program.
// Scheduling has to come before Show, because the checks that follow read the state it left
// behind: ticks, unloading, the picture's pixels and its log of operations. The form is declared
// first since members are built in that order and Form1's constructor takes it.
struct Program {
  toolkit::memory::Form form{window::Form1::Settings(), {1280, 1024, 15}};
  window::Form1 form1{form};

  long Plots() const {
    long n = 0;
    for (const Op& op : const_cast<Program*>(this)->form.Picture().Log())
      n += op.kind == Op::kPlotted;
    return n;
  }
  bool Background() {
    // One pixel of another colour is enough to fail, so a false result means something of a sky is
    // on the picture.
    for (auto c : form.Picture().Pixels())
      if (c != 0x00400000u) return false;
    return true;
  }
};

TEST(Form1, LoadMaximisesAndSizesThePictureToTheForm) {
  Program p;
  p.form.StopAt(1999);
  p.form.Show(p.form1);
  EXPECT_EQ(p.form.WindowState(), toolkit::FormState::kMaximized);
  EXPECT_EQ(p.form.Width(), 1280 * 15);
  EXPECT_EQ(p.form.Picture().Width(), 1280 * 15);
  EXPECT_EQ(p.form.Picture().Height(), 1024 * 15);
  // Until the first tick, only the background.
  EXPECT_EQ(p.Plots(), 0);
  EXPECT_TRUE(p.Background());
}

TEST(Form1, ClickRules) {
  enum Outcome { kCloses, kStar, kNothing };
  // Star needs button 1 with shift exactly 1: the values 3, 5 and 7 contain that bit too, yet they
  // close the form.
  const struct {
    std::int16_t button, shift;
    Outcome outcome;
  } cases[] = {
      {1, 0, kCloses},  {1, 2, kCloses},  {1, 4, kCloses},  {1, 3, kCloses},  {1, 5, kCloses},
      {1, 7, kCloses},  {1, 6, kCloses},  {1, 1, kStar},    {2, 0, kNothing}, {4, 0, kNothing},
      {2, 1, kNothing}, {4, 1, kNothing}, {2, 2, kNothing},
  };
  for (const auto& c : cases) {
    Program p;
    p.form.ClickAt(3000, c.button, c.shift);  // after the first sky
    p.form.StopAt(3001);
    p.form.Show(p.form1);
    const auto& log = p.form.Picture().Log();
    const bool refreshed = !log.empty() && log.back().kind == Op::kRefreshed;
    EXPECT_EQ(p.form.Unloaded(), c.outcome == kCloses) << c.button << "/" << c.shift;
    EXPECT_EQ(refreshed, c.outcome == kStar) << c.button << "/" << c.shift;
    // The sky drawn before 3000 must survive a click that closes or does nothing; Star alone
    // leaves bare background.
    EXPECT_EQ(p.Background(), c.outcome == kStar) << c.button << "/" << c.shift;
  }
}

TEST(Form1, StarWipesTheSkyAndTheTimerKeepsTicking) {
  Program p;
  p.form.ClickAt(3000, 1, 1);
  p.form.StopAt(4000);
  p.form.Show(p.form1);
  EXPECT_FALSE(p.form.Unloaded());
  EXPECT_EQ(p.form.Ticks(), 2);
  EXPECT_FALSE(p.Background());  // the tick at 4000 drew again
}

TEST(Form1, AClickDuringAPassTakesEffectWhenThePassEnds) {
  Program p;
  long plots_when_clicked = -1;
  auto& picture = p.form.Picture();
  picture.on_plot = [&] {
    // The count is taken inside the pass, and the second condition keeps the click from being sent
    // twice.
    if (p.Plots() == 1000 && plots_when_clicked < 0) {
      plots_when_clicked = p.Plots();
      p.form.Click(1, 0);
    }
  };
  // No StopAt is set: the click itself has to end the run.
  p.form.Show(p.form1);
  EXPECT_EQ(plots_when_clicked, 1000);
  EXPECT_TRUE(p.form.Unloaded());
  EXPECT_EQ(p.form.Ticks(), 1);
  // The remaining 1200 plots came after the click was queued at 1000.
  EXPECT_EQ(p.Plots(), 2200);  // the sky was complete when it closed
}

}  // namespace
