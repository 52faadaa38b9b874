// The click table's rows as a person makes them on an X server (XTest), and
// their outcomes as its screen shows them: for the program on Xvfb and its
// Windows build under wine.
#pragma once

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/click_table.h"
#include "tests/harness/program_session.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace xtest {

// How long each outcome may take to show.
struct ClickTimes {
  std::chrono::milliseconds exit;   // until the program has ended
  std::chrono::milliseconds wipe;   // until the sky is wiped
  std::chrono::milliseconds quiet;  // what nothing is given to show itself
  bool quiet_stderr;                // an end says nothing on standard error
};

// X buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
inline unsigned XButton(clicks::Button b) {
  switch (b) {
    case clicks::Button::kLeft:
      return 1;
    case clicks::Button::kMiddle:
      return 2;
    case clicks::Button::kRight:
      return 3;
    case clicks::Button::kWheelUp:
      return 4;
    case clicks::Button::kWheelDown:
      return 5;
    case clicks::Button::kNone:
      break;
  }
  return 0;
}

inline unsigned long XKey(clicks::Key k) {
  switch (k) {
    case clicks::Key::kA:
      return XK_a;
    case clicks::Key::kEscape:
      return XK_Escape;
    case clicks::Key::kReturn:
      return XK_Return;
    case clicks::Key::kNone:
      break;
  }
  return 0;
}

// The point of a window of that size (the frame's outer edge at 0, 0).
inline std::pair<int, int> XPoint(clicks::Where where, int width, int height) {
  switch (where) {
    case clicks::Where::kTopLeftCorner:
      return {0, 0};
    case clicks::Where::kBottomRightCorner:
      return {width - 1, height - 1};
    case clicks::Where::kLeftFrame:
      return {1, height / 2};
    case clicks::Where::kTopFrame:
      return {width / 3, 1};
    case clicks::Where::kMiddle:
      break;
  }
  return {width / 2, height / 2};
}

// Makes the row's input on the session's screen, the program showing its
// first sky, and checks what follows. (XTest makes clicks only, so only the
// rows of clicks and keys.)
template <class Session>
void ExpectClickOutcome(Session& s, const clicks::Case& c, const ClickTimes& times) {
  ASSERT_EQ(c.how, clicks::How::kClick) << c.name;
  Display* d = s.d();
  if (c.lock != clicks::Lock::kNone) {
    const unsigned long lock = c.lock == clicks::Lock::kCaps ? XK_Caps_Lock : XK_Num_Lock;
    PressKey(d, lock);
    // On for the click, as the server keeps it.
    Window root, child;
    int x, y, wx, wy;
    unsigned state = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &state);
    const unsigned mask = XkbKeysymToModifiers(d, lock);
    ASSERT_TRUE(mask != 0 && (state & mask) == mask) << "the lock is not on: state " << state;
  }
  const auto [x, y] = XPoint(c.where, s.width(), s.height());
  MovePointer(d, x, y);
  if (c.button != clicks::Button::kNone) {
    std::vector<unsigned long> modifiers;
    if (c.modifiers & clicks::kShift) modifiers.push_back(XK_Shift_L);
    if (c.modifiers & clicks::kControl) modifiers.push_back(XK_Control_L);
    if (c.modifiers & clicks::kAlt) modifiers.push_back(XK_Alt_L);
    Click(d, XButton(c.button), modifiers);
  } else {
    PressKey(d, XKey(c.key));
  }
  switch (c.outcome) {
    case clicks::Outcome::kExits:
      EXPECT_EQ(s.program().WaitExit(times.exit), 0);
      if (times.quiet_stderr) {
        EXPECT_EQ(s.program().Stderr(), "");
      }
      break;
    case clicks::Outcome::kWipes:
      EXPECT_TRUE(WaitFor([&] { return IsBackground(s.Canvas()); }, times.wipe));
      EXPECT_TRUE(s.program().Running());
      EXPECT_TRUE(s.ShowsSky(2));  // and the timer keeps ticking
      break;
    case clicks::Outcome::kNothing:
      std::this_thread::sleep_for(times.quiet);
      EXPECT_TRUE(s.program().Running());
      EXPECT_EQ(s.Canvas(), Reference(s.width(), s.height(), 1));
      break;
  }
}

}  // namespace xtest
