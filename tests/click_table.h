// The click rules, as every backend's suite runs them on the real program: a
// left click ends it with 0 whatever else is held but Shift, Shift and a left
// click wipe the sky (Star) while the timer goes on, and every other button,
// the wheel and the keys do nothing; a lock key changes none of it, nor does
// where on the window the pointer is. One table, with no platform in it: each
// suite turns a row into its own input (XTest, a Wayland seat) and looks at
// its own screen, and runs the rows its input can make.
#pragma once

#include <ostream>
#include <vector>

namespace clicks {

enum class Outcome { kExits, kWipes, kNothing };
enum class Button { kNone, kLeft, kMiddle, kRight, kWheelUp, kWheelDown };
enum class Key { kNone, kA, kEscape, kReturn };
// A lock key pressed first, which stays on.
enum class Lock { kNone, kCaps, kNum };
// Where the pointer is: the drawing area's middle, or the frame round it.
enum class Where { kMiddle, kTopLeftCorner, kBottomRightCorner, kLeftFrame, kTopFrame };
// How the button goes: pressed and released; pressed and held; only released
// (a press made over another window); or clicked after the keyboard's focus
// went elsewhere with the modifiers held (they are no longer held for us).
enum class How { kClick, kPressHeld, kReleaseOnly, kAfterFocusLeft };
// Modifiers held for it, or'ed.
inline constexpr unsigned kShift = 1, kControl = 2, kAlt = 4;

struct Case {
  const char* name;
  Button button = Button::kNone;  // kNone: the key instead
  unsigned modifiers = 0;
  Key key = Key::kNone;
  Lock lock = Lock::kNone;
  Where where = Where::kMiddle;
  How how = How::kClick;
  Outcome outcome = Outcome::kNothing;
};
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline constexpr Case kCases[] = {
    {.name = "Left", .button = Button::kLeft, .outcome = Outcome::kExits},
    {.name = "CtrlLeft",
     .button = Button::kLeft,
     .modifiers = kControl,
     .outcome = Outcome::kExits},
    {.name = "AltLeft", .button = Button::kLeft, .modifiers = kAlt, .outcome = Outcome::kExits},
    {.name = "ShiftCtrlLeft",
     .button = Button::kLeft,
     .modifiers = kShift | kControl,
     .outcome = Outcome::kExits},
    {.name = "ShiftAltLeft",
     .button = Button::kLeft,
     .modifiers = kShift | kAlt,
     .outcome = Outcome::kExits},
    {.name = "ShiftLeft", .button = Button::kLeft, .modifiers = kShift, .outcome = Outcome::kWipes},
    {.name = "ShiftLeftWithNumLock",
     .button = Button::kLeft,
     .modifiers = kShift,
     .lock = Lock::kNum,
     .outcome = Outcome::kWipes},
    // Caps Lock is no Shift: with it on, a left click still closes.
    {.name = "LeftWithCapsLock",
     .button = Button::kLeft,
     .lock = Lock::kCaps,
     .outcome = Outcome::kExits},
    {.name = "ShiftLeftWithCapsLock",
     .button = Button::kLeft,
     .modifiers = kShift,
     .lock = Lock::kCaps,
     .outcome = Outcome::kWipes},
    {.name = "Right", .button = Button::kRight},
    {.name = "Middle", .button = Button::kMiddle},
    {.name = "WheelUp", .button = Button::kWheelUp},
    {.name = "WheelDown", .button = Button::kWheelDown},
    {.name = "ShiftRight", .button = Button::kRight, .modifiers = kShift},
    {.name = "KeyA", .key = Key::kA},
    {.name = "KeyEscape", .key = Key::kEscape},
    {.name = "KeyReturn", .key = Key::kReturn},
    // The frame is the form's too.
    {.name = "LeftOnTheTopLeftCorner",
     .button = Button::kLeft,
     .where = Where::kTopLeftCorner,
     .outcome = Outcome::kExits},
    {.name = "LeftOnTheBottomRightCorner",
     .button = Button::kLeft,
     .where = Where::kBottomRightCorner,
     .outcome = Outcome::kExits},
    {.name = "LeftOnTheLeftFrame",
     .button = Button::kLeft,
     .where = Where::kLeftFrame,
     .outcome = Outcome::kExits},
    {.name = "LeftOnTheTopFrame",
     .button = Button::kLeft,
     .where = Where::kTopFrame,
     .outcome = Outcome::kExits},
    {.name = "ShiftLeftOnTheFrame",
     .button = Button::kLeft,
     .modifiers = kShift,
     .where = Where::kTopLeftCorner,
     .outcome = Outcome::kWipes},
    {.name = "RightOnTheFrame", .button = Button::kRight, .where = Where::kLeftFrame},
    // Shift held as the keyboard's focus went elsewhere is not held for us:
    // the click that comes without the focus closes.
    {.name = "LeftAfterTheFocusLeftWithShiftHeld",
     .button = Button::kLeft,
     .modifiers = kShift,
     .how = How::kAfterFocusLeft,
     .outcome = Outcome::kExits},
    // A press acts as it comes, the button still held; a release alone is
    // nothing.
    {.name = "LeftHeld",
     .button = Button::kLeft,
     .how = How::kPressHeld,
     .outcome = Outcome::kExits},
    {.name = "ShiftLeftHeld",
     .button = Button::kLeft,
     .modifiers = kShift,
     .how = How::kPressHeld,
     .outcome = Outcome::kWipes},
    {.name = "LeftReleasedOnly", .button = Button::kLeft, .how = How::kReleaseOnly},
};

// What a suite's input can make beside clicks and keys in the drawing area:
// clicks on the frame, and a button held, released alone or clicked after
// the focus left.
struct Reach {
  bool frame = false;
  bool held = false;
};

// The rows a suite with that reach runs, in the table's order.
inline std::vector<Case> CasesWithin(Reach reach) {
  std::vector<Case> cases;
  for (const Case& c : kCases)
    if ((reach.frame || c.where == Where::kMiddle) && (reach.held || c.how == How::kClick))
      cases.push_back(c);
  return cases;
}

}  // namespace clicks
