// The seat: the pointer and its cursor, the keyboard's keymap and modifier
// state (through xkbcommon), and the button presses the form hears of.
#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/wayland/wayland_connection.h"

namespace toolkit::wayland {

class Seat {
 public:
  // A button pressed on the surface: the toolkit's button and shift state,
  // and where, in logical pixels.
  using Press = std::function<void(std::int16_t button, std::int16_t shift, double x, double y)>;
  Seat(const Connection& connection, Press press);
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;
  ~Seat();

  // A wl_seat global; false if it is something else. One seat is enough
  // to click with: the first is bound, and the others are kept in mind.
  bool Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  // A global gone: if it is the seat bound, it is released with its
  // devices, keymap and modifiers, and another seat there is bound instead;
  // false if it is no seat.
  bool GlobalRemove(std::uint32_t name);
  // Any key pressed, and the pointer's place on the surface (in logical
  // pixels) as it enters and moves, for a form that answers any input.
  void OnInput(std::function<void()> key, std::function<void(double x, double y)> moved) {
    key_ = std::move(key);
    moved_ = std::move(moved);
  }
  // No cursor over the surface from now on (the pointer is hidden there).
  void HideCursor() {
    hide_cursor_ = true;
    SetCursor();
  }
  // The scale the cursor is drawn at; it is set again at once if the
  // pointer is on the surface.
  void SetCursorScale(int scale);

 private:
  static const wl_seat_listener kSeatListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_keyboard_listener kKeyboardListener;

  void Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version);
  void ReleaseSeat();
  void Capabilities(std::uint32_t caps);
  void ReleasePointer();
  void ReleaseKeyboard();
  void SetCursor();
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void ForgetKeymap();
  void Button(std::uint32_t button, std::uint32_t state);
  std::int16_t Modifiers() const;

  const Connection& connection_;
  Press press_;
  std::function<void()> key_;
  std::function<void(double x, double y)> moved_;
  struct Announced {
    std::uint32_t name, version;
  };
  std::vector<Announced> seats_;  // every wl_seat global there is
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seat_name_ = 0, seat_version_ = 0;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  double pointer_x_ = 0, pointer_y_ = 0;  // logical pixels

  // The cursor: the theme's arrow on a surface of our own, set on every
  // enter with that enter's serial.
  wl_cursor_theme* cursor_theme_ = nullptr;
  int cursor_theme_scale_ = 0;  // what the theme was loaded for
  wl_surface* cursor_surface_ = nullptr;
  int cursor_scale_ = 1;
  std::uint32_t enter_serial_ = 0;
  bool pointer_inside_ = false;
  bool hide_cursor_ = false;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;
};

}  // namespace toolkit::wayland
