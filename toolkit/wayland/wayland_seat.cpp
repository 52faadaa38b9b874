// Pointer, keyboard, modifiers, buttons and the cursor.
#include "toolkit/wayland/wayland_seat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "toolkit/modifiers.h"

namespace toolkit::wayland {

const wl_seat_listener Seat::kSeatListener = {
    .capabilities = [](void* data, wl_seat*,
                       std::uint32_t caps) { static_cast<Seat*>(data)->Capabilities(caps); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener Seat::kPointerListener = {
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
          auto* seat = static_cast<Seat*>(data);
          seat->pointer_x_ = wl_fixed_to_double(x);
          seat->pointer_y_ = wl_fixed_to_double(y);
          seat->enter_serial_ = serial;
          seat->pointer_inside_ = true;
          seat->SetCursor();
          if (seat->moved_) seat->moved_(seat->pointer_x_, seat->pointer_y_);
        },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { static_cast<Seat*>(data)->pointer_inside_ = false; },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
          auto* seat = static_cast<Seat*>(data);
          seat->pointer_x_ = wl_fixed_to_double(x);
          seat->pointer_y_ = wl_fixed_to_double(y);
          if (seat->moved_) seat->moved_(seat->pointer_x_, seat->pointer_y_);
        },
    .button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                 std::uint32_t state) { static_cast<Seat*>(data)->Button(button, state); },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener Seat::kKeyboardListener = {
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                 std::uint32_t size) { static_cast<Seat*>(data)->Keymap(format, fd, size); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          // Without the focus we are told nothing of the keys.
          auto* seat = static_cast<Seat*>(data);
          if (seat->xkb_state_) xkb_state_update_mask(seat->xkb_state_, 0, 0, 0, 0, 0, 0);
        },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t state) {
          auto* seat = static_cast<Seat*>(data);
          if (state == WL_KEYBOARD_KEY_STATE_PRESSED && seat->key_) seat->key_();
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          auto* seat = static_cast<Seat*>(data);
          if (seat->xkb_state_)
            xkb_state_update_mask(seat->xkb_state_, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

Seat::Seat(const Connection& connection, Press press)
    : connection_(connection), press_(std::move(press)) {
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

Seat::~Seat() {
  ReleaseSeat();
  if (cursor_surface_) wl_surface_destroy(cursor_surface_);
  if (cursor_theme_) wl_cursor_theme_destroy(cursor_theme_);
  if (xkb_) xkb_context_unref(xkb_);
}

bool Seat::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                  std::uint32_t version) {
  if (std::string_view(interface) != wl_seat_interface.name) return false;
  registry_ = registry;
  seats_.push_back({name, version});
  if (!seat_) Bind(registry, name, version);
  return true;
}

bool Seat::GlobalRemove(std::uint32_t name) {
  const auto gone = std::find_if(seats_.begin(), seats_.end(),
                                 [&](const Announced& s) { return s.name == name; });
  if (gone == seats_.end()) return false;
  seats_.erase(gone);
  if (seat_ && name == seat_name_) {
    ReleaseSeat();
    if (!seats_.empty()) Bind(registry_, seats_.front().name, seats_.front().version);
  }
  return true;
}

void Seat::Bind(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
  seat_name_ = name;
  seat_version_ = std::min(version, 5u);
  seat_ =
      static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seat_version_));
  wl_seat_add_listener(seat_, &kSeatListener, this);
}

// wl_seat version 5 and later: `release` lets the compositor forget the
// object; before, the proxy can only be destroyed.
void Seat::ReleaseSeat() {
  ReleasePointer();
  ReleaseKeyboard();
  if (!seat_) return;
  if (seat_version_ >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(seat_);
  else
    wl_seat_destroy(seat_);
  seat_ = nullptr;
}

void Seat::Capabilities(std::uint32_t caps) {
  const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_) {
    ReleasePointer();
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_) {
    ReleaseKeyboard();
  }
}

// wl_seat version 3 and later: `release` tells the compositor it may let go
// of the device; destroying the proxy alone tells it nothing.
void Seat::ReleasePointer() {
  if (!pointer_) return;
  if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(pointer_);
  else
    wl_pointer_destroy(pointer_);
  pointer_ = nullptr;
  pointer_inside_ = false;
}

void Seat::ReleaseKeyboard() {
  if (!keyboard_) return;
  if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
    wl_keyboard_release(keyboard_);
  else
    wl_keyboard_destroy(keyboard_);
  keyboard_ = nullptr;
  // No keyboard, no modifiers held: a keymap (and the state in it) comes
  // with the next keyboard.
  ForgetKeymap();
}

void Seat::SetCursorScale(int scale) {
  if (scale == cursor_scale_) return;
  cursor_scale_ = scale;
  if (pointer_inside_) SetCursor();
}

// The theme's arrow (XCURSOR_THEME and XCURSOR_SIZE as the desktop sets
// them); with no theme installed libwayland-cursor has an arrow of its own.
void Seat::SetCursor() {
  if (!pointer_ || !connection_.shm()) return;
  if (hide_cursor_) {
    // A null surface hides the pointer while it is over ours.
    if (pointer_inside_) wl_pointer_set_cursor(pointer_, enter_serial_, nullptr, 0, 0);
    return;
  }
  if (!cursor_theme_ || cursor_theme_scale_ != cursor_scale_) {
    if (cursor_theme_) wl_cursor_theme_destroy(cursor_theme_);
    const char* size_text = std::getenv("XCURSOR_SIZE");
    const int size = size_text ? std::atoi(size_text) : 0;
    cursor_theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"),
                                         (size > 0 && size <= 512 ? size : 24) * cursor_scale_,
                                         connection_.shm());
    cursor_theme_scale_ = cursor_scale_;
  }
  wl_cursor* cursor = nullptr;
  if (cursor_theme_) {
    cursor = wl_cursor_theme_get_cursor(cursor_theme_, "default");
    if (!cursor) cursor = wl_cursor_theme_get_cursor(cursor_theme_, "left_ptr");
  }
  wl_buffer* buffer =
      cursor && cursor->image_count > 0 ? wl_cursor_image_get_buffer(cursor->images[0]) : nullptr;
  if (!buffer) return;  // the compositor's cursor, then
  const wl_cursor_image* image = cursor->images[0];
  // A buffer's size must be a whole multiple of its scale; an image that
  // is not (the built-in arrow at some scales) is shown at scale 1.
  const int scale =
      image->width % cursor_scale_ == 0 && image->height % cursor_scale_ == 0 ? cursor_scale_ : 1;
  if (!cursor_surface_) cursor_surface_ = wl_compositor_create_surface(connection_.compositor());
  wl_surface_set_buffer_scale(cursor_surface_, scale);
  wl_surface_attach(cursor_surface_, buffer, 0, 0);
  wl_surface_damage(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursor_surface_);
  wl_pointer_set_cursor(pointer_, enter_serial_, cursor_surface_,
                        static_cast<std::int32_t>(image->hotspot_x) / scale,
                        static_cast<std::int32_t>(image->hotspot_y) / scale);
}

void Seat::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      xkb_, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  if (!keymap) return;
  ForgetKeymap();
  keymap_ = keymap;
  xkb_state_ = xkb_state_new(keymap_);
}

void Seat::ForgetKeymap() {
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  xkb_state_ = nullptr;
  keymap_ = nullptr;
}

std::int16_t Seat::Modifiers() const {
  if (!xkb_state_) return 0;
  const auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(xkb_state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  return ShiftState(active(XKB_MOD_NAME_SHIFT), active(XKB_MOD_NAME_CTRL),
                    active(XKB_MOD_NAME_ALT));
}

void Seat::Button(std::uint32_t button, std::uint32_t state) {
  if (state != WL_POINTER_BUTTON_STATE_PRESSED) return;
  std::int16_t which;
  switch (button) {
    case BTN_LEFT:
      which = button::kLeft;
      break;
    case BTN_RIGHT:
      which = button::kRight;
      break;
    case BTN_MIDDLE:
      which = button::kMiddle;
      break;
    default:
      return;
  }
  press_(which, Modifiers(), pointer_x_, pointer_y_);
}

}  // namespace toolkit::wayland
