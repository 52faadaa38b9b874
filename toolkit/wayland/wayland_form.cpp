// The Wayland backend, on libwayland-client and libxkbcommon: the form is an
// xdg_toplevel whose one surface shows the picture box, sunken frame and
// all, from shared-memory buffers in device pixels; the timer is a deadline
// the event loop sleeps towards in poll().
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "toolkit/platform.h"
#include "toolkit/sunken_frame.h"
#include "toolkit/tick_schedule.h"
#include "toolkit/wayland/wayland_counters.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace toolkit {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "lorventi: %s\n", message.c_str());
  std::exit(1);
}

// The connection has failed: a protocol error names its interface and code,
// anything else is the compositor gone.
[[noreturn]] void FailConnection(wl_display* display) {
  if (wl_display_get_error(display) == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    Fail(std::string("Wayland protocol error: ") + (interface ? interface->name : "unknown") +
         " error " + std::to_string(code));
  }
  Fail("lost the connection to the Wayland compositor");
}

// libwayland reports errors on standard error itself; we say it in one line
// of our own instead.
void QuietLog(const char*, va_list) {}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// What a pass draws is sent on this often, so that it builds up on screen
// within about a frame (at 60 Hz) without a commit for every point. Time
// paces it, not frame callbacks: their answers would wake the program again
// after each pass, and a hidden surface gets none.
constexpr auto kPassCommitGap = std::chrono::milliseconds(8);
// Outside a pass (the end of one, a repaint), never more often than this.
constexpr auto kMinCommitGap = std::chrono::milliseconds(1);
// How often a pass reads what the compositor has sent.
constexpr auto kPumpGap = std::chrono::milliseconds(1);
// A damage list longer than this becomes its bounding box.
constexpr std::size_t kMaxRects = 32;

// A point of the screen in the buffer's format, XRGB8888.
std::uint32_t ToXrgb(Color c) {
  return (std::uint32_t{Red(c)} << 16) | (std::uint32_t{Green(c)} << 8) | Blue(c);
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  Rect Clip(int width, int height) const {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    return {x0, y0, x1 - x0, y1 - y0};
  }
  bool operator==(const Rect&) const = default;
  bool Intersects(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
  bool Covers(const Rect& o) const {
    return x <= o.x && y <= o.y && x + w >= o.x + o.w && y + h >= o.y + o.h;
  }
};

Rect Bounds(const std::vector<Rect>& rects) {
  int x0 = rects.front().x, y0 = rects.front().y;
  int x1 = x0 + rects.front().w, y1 = y0 + rects.front().h;
  for (const Rect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

// A list of changed rectangles, kept short.
void AddRect(std::vector<Rect>& rects, const Rect& r) {
  if (!rects.empty() && rects.back().Covers(r)) return;
  if (rects.size() == 1 && r.Covers(rects.front())) {
    rects.front() = r;
    return;
  }
  rects.push_back(r);
  if (rects.size() > kMaxRects) {
    const Rect all = Bounds(rects);
    rects.assign(1, all);
  }
}

// One drawing operation: a rectangle filled with one colour (a point is a
// rectangle of one pixel); or, bringing a buffer up to date, a rectangle
// copied from the one last sent.
struct Op {
  Rect rect;
  std::uint32_t pixel;
  bool copy = false;
};

// A buffer that missed more drawing than this is brought up to date by
// copying the bounding box of it instead.
constexpr std::size_t kMaxMissed = 4096;

// A wl_shm buffer and its pixels.
struct Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  bool busy = false;       // the compositor holds it
  std::vector<Op> missed;  // what was drawn since it was last current
  // Within `clean` every pixel is `clean_pixel` but those listed in
  // `dirty`, so that clearing it again costs what was drawn since, not the
  // whole screen.
  bool has_clean = false;
  Rect clean;
  std::uint32_t clean_pixel = 0;
  std::vector<std::size_t> dirty;
};

// More points than this since a clear, and the next clear fills it all.
constexpr std::size_t kMaxDirty = 1 << 16;

class WaylandForm;

class WaylandPictureBox final : public PictureBox {
 public:
  WaylandPictureBox(WaylandForm& form, const FormSettings::Picture& settings,
                    double twips_per_pixel)
      : PictureBox(settings.back_color, settings.sunken_border ? kSunkenFramePixels : 0,
                   twips_per_pixel),
        form_(form) {}

  void Init(const FormSettings::Picture& settings) {
    SetWidth(settings.width);
    SetHeight(settings.height);
  }
  // The whole picture box, frame and drawing area, as ops.
  void Paint(std::vector<Op>& ops) const;
  using PictureBox::SetTwipsPerPixel;

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  WaylandForm& form_;
};

struct Output {
  wl_output* output;
  std::uint32_t name;
  int scale = 1;
  bool entered = false;
};

class WaylandForm final : public Form {
 public:
  WaylandForm(const FormSettings& settings, wl_display* display);
  ~WaylandForm() override;

  FormState WindowState() const override;
  void SetWindowState(FormState state) override;
  float Width() const override { return static_cast<float>(device_width_ * twips_per_pixel_); }
  float Height() const override { return static_cast<float>(device_height_ * twips_per_pixel_); }
  PictureBox& Picture() override { return *picture_; }
  void Refresh() override;
  void Unload() override;
  int Show(FormEvents& events) override;

  // The picture box's part.
  void Draw(const Op& op);
  void Drew();
  void RepaintAll();

  bool Usable() const { return wm_base_ && compositor_; }
  void Setup();

 private:
  static const wl_registry_listener kRegistryListener;
  static const wl_output_listener kOutputListener;
  static const wl_surface_listener kSurfaceListener;
  static const xdg_wm_base_listener kWmBaseListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  static const wl_seat_listener kSeatListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const wl_buffer_listener kBufferListener;

  void Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  void GlobalRemove(std::uint32_t name);
  void Roundtrip();
  void Configure(std::uint32_t serial);
  void UpdateScale();
  void Resize();
  void MakeBuffers();
  void DestroyBuffers();
  bool AcquireBack();
  std::uint64_t Apply(Buffer& buffer, const Op& op);  // bytes written
  void Commit();
  bool CommitDue(Clock::time_point now, Clock::duration gap) const;
  void Flush(bool wait);
  void PumpDrawQueue();
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Button(std::uint32_t button, std::uint32_t state);
  std::int16_t Modifiers() const;

  const FormSettings& settings_;
  wl_display* display_;
  wl_event_queue* draw_queue_ = nullptr;  // buffer releases, read during a pass
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositor_version_ = 0;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::vector<Output> outputs_;

  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  wp_viewport* viewport_ = nullptr;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;

  std::unique_ptr<WaylandPictureBox> picture_;

  // The size the compositor asked for, in logical pixels, and the scale.
  int logical_width_, logical_height_;
  int pending_width_ = 0, pending_height_ = 0;
  bool pending_fullscreen_ = false, pending_maximized_ = false;
  bool configured_ = false;
  bool fullscreen_ = false, maximized_ = false;
  int buffer_scale_ = 1;             // integer scale, from the outputs
  std::uint32_t preferred_120_ = 0;  // fractional scale, 120ths, if told
  double twips_per_pixel_ = 15;
  int device_width_ = 0, device_height_ = 0;
  FormState requested_ = FormState::kNormal;
  bool shown_ = false;
  bool unloaded_ = false;
  FormEvents* events_ = nullptr;
  double pointer_x_ = 0, pointer_y_ = 0;  // logical pixels

  // The buffers: the one being drawn into (not held by the compositor), the
  // one last sent, and what was drawn since it was sent.
  Buffer buffers_[2];
  int buffer_width_ = 0, buffer_height_ = 0;
  int back_ = -1, front_ = -1;
  std::vector<Rect> damage_;
  std::vector<Op> queued_;  // drawn while both buffers were held
  Clock::time_point last_commit_{};
  Clock::time_point last_pump_{};
  bool socket_full_ = false;

 public:
  // Figures for the benchmark.
  std::uint64_t commits_ = 0;
  std::uint64_t bytes_brought_up_ = 0;
};

// --- listeners ---

const wl_registry_listener WaylandForm::kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          static_cast<WaylandForm*>(data)->Global(registry, name, interface, version);
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          static_cast<WaylandForm*>(data)->GlobalRemove(name);
        },
};

const wl_output_listener WaylandForm::kOutputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done =
        [](void* data, wl_output*) {
          auto* form = static_cast<WaylandForm*>(data);
          form->UpdateScale();
        },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
          auto* form = static_cast<WaylandForm*>(data);
          for (Output& o : form->outputs_)
            if (o.output == output) o.scale = std::max(1, factor);
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_surface_listener WaylandForm::kSurfaceListener = {
    .enter =
        [](void* data, wl_surface*, wl_output* output) {
          auto* form = static_cast<WaylandForm*>(data);
          for (Output& o : form->outputs_)
            if (o.output == output) o.entered = true;
          form->UpdateScale();
        },
    .leave =
        [](void* data, wl_surface*, wl_output* output) {
          auto* form = static_cast<WaylandForm*>(data);
          for (Output& o : form->outputs_)
            if (o.output == output) o.entered = false;
          form->UpdateScale();
        },
};

const xdg_wm_base_listener WaylandForm::kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener WaylandForm::kXdgSurfaceListener = {
    .configure = [](void* data, xdg_surface*,
                    std::uint32_t serial) { static_cast<WaylandForm*>(data)->Configure(serial); },
};

const xdg_toplevel_listener WaylandForm::kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
          auto* form = static_cast<WaylandForm*>(data);
          form->pending_width_ = width;
          form->pending_height_ = height;
          form->pending_fullscreen_ = false;
          form->pending_maximized_ = false;
          const auto* state = static_cast<const std::uint32_t*>(states->data);
          for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) form->pending_fullscreen_ = true;
            if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) form->pending_maximized_ = true;
          }
        },
    .close = [](void* data, xdg_toplevel*) { static_cast<WaylandForm*>(data)->Unload(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener WaylandForm::kDecorationListener = {
    // Whatever mode the compositor settles on, we draw no decorations.
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

const wp_fractional_scale_v1_listener WaylandForm::kFractionalListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
          auto* form = static_cast<WaylandForm*>(data);
          form->preferred_120_ = scale;
          form->UpdateScale();
        },
};

const wl_seat_listener WaylandForm::kSeatListener = {
    .capabilities =
        [](void* data, wl_seat* seat, std::uint32_t caps) {
          auto* form = static_cast<WaylandForm*>(data);
          const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
          const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
          if (pointer && !form->pointer_) {
            form->pointer_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(form->pointer_, &kPointerListener, form);
          } else if (!pointer && form->pointer_) {
            wl_pointer_destroy(form->pointer_);
            form->pointer_ = nullptr;
          }
          if (keyboard && !form->keyboard_) {
            form->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(form->keyboard_, &kKeyboardListener, form);
          } else if (!keyboard && form->keyboard_) {
            wl_keyboard_destroy(form->keyboard_);
            form->keyboard_ = nullptr;
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WaylandForm::kPointerListener = {
    .enter =
        [](void* data, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
          auto* form = static_cast<WaylandForm*>(data);
          form->pointer_x_ = wl_fixed_to_double(x);
          form->pointer_y_ = wl_fixed_to_double(y);
        },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
          auto* form = static_cast<WaylandForm*>(data);
          form->pointer_x_ = wl_fixed_to_double(x);
          form->pointer_y_ = wl_fixed_to_double(y);
        },
    .button = [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                 std::uint32_t state) { static_cast<WaylandForm*>(data)->Button(button, state); },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandForm::kKeyboardListener = {
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                 std::uint32_t size) { static_cast<WaylandForm*>(data)->Keymap(format, fd, size); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          // Without the focus we are told nothing of the keys.
          auto* form = static_cast<WaylandForm*>(data);
          if (form->xkb_state_) xkb_state_update_mask(form->xkb_state_, 0, 0, 0, 0, 0, 0);
        },
    .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked, std::uint32_t group) {
          auto* form = static_cast<WaylandForm*>(data);
          if (form->xkb_state_)
            xkb_state_update_mask(form->xkb_state_, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_buffer_listener WaylandForm::kBufferListener = {
    .release =
        [](void* data, wl_buffer*) {
          // data is the Buffer; the form looks at queued drawing after the
          // queue has been dispatched.
          static_cast<Buffer*>(data)->busy = false;
        },
};

// --- the form ---

WaylandForm::WaylandForm(const FormSettings& settings, wl_display* display)
    : settings_(settings), display_(display) {
  logical_width_ = std::max(1, static_cast<int>(std::lround(settings.client_width / 15)));
  logical_height_ = std::max(1, static_cast<int>(std::lround(settings.client_height / 15)));
  draw_queue_ = wl_display_create_queue(display_);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  if (wl_display_roundtrip(display_) < 0) wm_base_ = nullptr;
}

void WaylandForm::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
  const auto bind = [&](const wl_interface* i, std::uint32_t most) {
    return wl_registry_bind(registry, name, i, std::min(version, most));
  };
  const std::string_view what(interface);
  if (what == wl_compositor_interface.name) {
    compositor_version_ = std::min(version, 4u);
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (what == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (what == xdg_wm_base_interface.name) {
    wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 3));
    xdg_wm_base_add_listener(wm_base_, &kWmBaseListener, this);
  } else if (what == zxdg_decoration_manager_v1_interface.name) {
    decoration_manager_ =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (what == wp_fractional_scale_manager_v1_interface.name) {
    fractional_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1));
  } else if (what == wp_viewporter_interface.name) {
    viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (what == wl_seat_interface.name && !seat_) {
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (what == wl_output_interface.name && version >= 2) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    wl_output_add_listener(output, &kOutputListener, this);
    outputs_.push_back({output, name});
  }
}

void WaylandForm::GlobalRemove(std::uint32_t name) {
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    if (it->name != name) continue;
    wl_output_destroy(it->output);
    outputs_.erase(it);
    UpdateScale();
    return;
  }
}

void WaylandForm::Roundtrip() {
  if (wl_display_roundtrip(display_) < 0) FailConnection(display_);
}

void WaylandForm::Setup() {
  if (!shm_) Fail("the Wayland compositor offers no shared memory (wl_shm)");
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  // The outputs' scales and the seat's devices.
  Roundtrip();

  surface_ = wl_compositor_create_surface(compositor_);
  wl_surface_add_listener(surface_, &kSurfaceListener, this);
  if (fractional_manager_ && viewporter_) {
    fractional_ =
        wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager_, surface_);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
    viewport_ = wp_viewporter_get_viewport(viewporter_, surface_);
  }
  xdg_surface_ = xdg_wm_base_get_xdg_surface(wm_base_, surface_);
  xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
  xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
  const std::string caption(settings_.caption);
  xdg_toplevel_set_title(toplevel_, caption.c_str());
  // The desktop entry's name: how a Wayland desktop finds the icon.
  xdg_toplevel_set_app_id(toplevel_, "lorventi");
  if (decoration_manager_ && !settings_.has_border) {
    decoration_ =
        zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager_, toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  }
  SetWindowState(settings_.window_state);
  UpdateScale();
  // The first configure says how large the window is to be; until it has
  // come there is nothing to size the picture box by.
  wl_surface_commit(surface_);
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (!configured_) {
    Flush(true);
    if (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) FailConnection(display_);
      continue;
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) {
      wl_display_cancel_read(display_);
      Fail("the Wayland compositor never configured the window");
    }
    if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
      if (wl_display_read_events(display_) < 0) FailConnection(display_);
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) FailConnection(display_);
  }
  picture_ = std::make_unique<WaylandPictureBox>(*this, settings_.picture, twips_per_pixel_);
  picture_->Init(settings_.picture);
}

WaylandForm::~WaylandForm() {
  DestroyBuffers();
  picture_.reset();
  if (viewport_) wp_viewport_destroy(viewport_);
  if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
  if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_) xdg_toplevel_destroy(toplevel_);
  if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
  if (surface_) wl_surface_destroy(surface_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  if (seat_) wl_seat_destroy(seat_);
  for (Output& o : outputs_) wl_output_destroy(o.output);
  if (viewporter_) wp_viewporter_destroy(viewporter_);
  if (fractional_manager_) wp_fractional_scale_manager_v1_destroy(fractional_manager_);
  if (decoration_manager_) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (wm_base_) xdg_wm_base_destroy(wm_base_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  wl_display_flush(display_);
  wl_event_queue_destroy(draw_queue_);
  wl_display_disconnect(display_);
}

FormState WaylandForm::WindowState() const {
  if (!shown_) return requested_;
  // xdg-shell (wayland-protocols 1.31) never tells a client that it has
  // been minimised; such a window reads as what it was before, and keeps
  // its size.
  return fullscreen_ || maximized_ ? FormState::kMaximized : FormState::kNormal;
}

void WaylandForm::SetWindowState(FormState state) {
  if (!shown_) requested_ = state;
  switch (state) {
    case FormState::kMaximized:
      // Maximised means the whole screen, as on X11.
      xdg_toplevel_set_fullscreen(toplevel_, nullptr);
      break;
    case FormState::kMinimized:
      xdg_toplevel_set_minimized(toplevel_);
      break;
    case FormState::kNormal:
      xdg_toplevel_unset_fullscreen(toplevel_);
      xdg_toplevel_unset_maximized(toplevel_);
      break;
  }
}

void WaylandForm::Configure(std::uint32_t serial) {
  xdg_surface_ack_configure(xdg_surface_, serial);
  fullscreen_ = pending_fullscreen_;
  maximized_ = pending_maximized_;
  // Zero leaves the size to us: the normal-size window.
  if (pending_width_ > 0) logical_width_ = pending_width_;
  if (pending_height_ > 0) logical_height_ = pending_height_;
  if (!pending_width_ && !pending_height_ && !fullscreen_ && !maximized_) {
    logical_width_ = std::max(1, static_cast<int>(std::lround(settings_.client_width / 15)));
    logical_height_ = std::max(1, static_cast<int>(std::lround(settings_.client_height / 15)));
  }
  configured_ = true;
  Resize();
}

void WaylandForm::UpdateScale() {
  int scale = 0;
  for (const Output& o : outputs_)
    if (o.entered) scale = std::max(scale, o.scale);
  // Before the surface is on an output, the outputs it may go to.
  if (scale == 0)
    for (const Output& o : outputs_) scale = std::max(scale, o.scale);
  buffer_scale_ = std::max(1, scale);
  Resize();
}

// Fits the device size, the scale and the buffers to what the compositor
// last said.
void WaylandForm::Resize() {
  int width, height;
  double twips_per_pixel;
  if (viewport_ && preferred_120_ > 0) {
    // The rounding wp_fractional_scale_v1 asks for.
    width = static_cast<int>(std::lround(logical_width_ * preferred_120_ / 120.0));
    height = static_cast<int>(std::lround(logical_height_ * preferred_120_ / 120.0));
    twips_per_pixel = 15.0 * 120 / preferred_120_;
  } else {
    width = logical_width_ * buffer_scale_;
    height = logical_height_ * buffer_scale_;
    twips_per_pixel = 15.0 / buffer_scale_;
  }
  width = std::max(1, width);
  height = std::max(1, height);
  const bool changed =
      width != device_width_ || height != device_height_ || twips_per_pixel != twips_per_pixel_;
  device_width_ = width;
  device_height_ = height;
  twips_per_pixel_ = twips_per_pixel;
  if (!changed) return;
  if (picture_) picture_->SetTwipsPerPixel(twips_per_pixel_);
  if (shown_) RepaintAll();
}

void WaylandForm::DestroyBuffers() {
  for (Buffer& b : buffers_) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.pixels) munmap(b.pixels, b.bytes);
    b = Buffer{};
  }
  back_ = front_ = -1;
  damage_.clear();
  queued_.clear();
}

void WaylandForm::MakeBuffers() {
  DestroyBuffers();
  buffer_width_ = device_width_;
  buffer_height_ = device_height_;
  const int stride = buffer_width_ * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * buffer_height_;
  for (Buffer& b : buffers_) {
    const int fd = memfd_create("lorventi", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
      Fail("no shared memory for the window (" + std::string(std::strerror(errno)) + ")");
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
      Fail("no shared memory for the window (" + std::string(std::strerror(errno)) + ")");
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, buffer_width_, buffer_height_, stride,
                                         WL_SHM_FORMAT_XRGB8888);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(b.buffer), draw_queue_);
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<std::uint32_t*>(pixels);
    b.bytes = bytes;
    b.missed.assign(1, Op{{0, 0, buffer_width_, buffer_height_}, 0, true});
  }
  if (viewport_ && preferred_120_ > 0) {
    wl_surface_set_buffer_scale(surface_, 1);
    wp_viewport_set_destination(viewport_, logical_width_, logical_height_);
  } else {
    wl_surface_set_buffer_scale(surface_, buffer_scale_);
  }
}

void WaylandForm::RepaintAll() {
  if (buffer_width_ != device_width_ || buffer_height_ != device_height_ || !buffers_[0].buffer)
    MakeBuffers();
  queued_.clear();
  Draw({{0, 0, buffer_width_, buffer_height_}, ToXrgb(settings_.back_color)});
  if (picture_) {
    std::vector<Op> ops;
    picture_->Paint(ops);
    for (const Op& op : ops) Draw(op);
  }
}

// A buffer the compositor does not hold, up to date: the one last sent if
// the compositor has let go of it (nothing to bring up to date), else the
// other, with what it missed drawn again (the whole screen's clear is cheaper
// drawn again than copied) or copied.
bool WaylandForm::AcquireBack() {
  if (back_ >= 0) return true;
  int pick = -1;
  if (front_ >= 0 && !buffers_[front_].busy) pick = front_;
  for (int i = 0; i < 2 && pick < 0; ++i)
    if (!buffers_[i].busy && buffers_[i].buffer) pick = i;
  if (pick < 0) return false;
  Buffer& b = buffers_[pick];
  if (front_ >= 0 && front_ != pick) {
    const Buffer& from = buffers_[front_];
    for (const Op& op : b.missed) {
      if (!op.copy) {
        bytes_brought_up_ += Apply(b, op);
      } else {
        if (b.has_clean && op.rect.Intersects(b.clean)) b.has_clean = false;
        for (int y = op.rect.y; y < op.rect.y + op.rect.h; ++y) {
          const std::size_t at = static_cast<std::size_t>(y) * buffer_width_ + op.rect.x;
          std::memcpy(b.pixels + at, from.pixels + at, static_cast<std::size_t>(op.rect.w) * 4);
        }
        bytes_brought_up_ += static_cast<std::uint64_t>(op.rect.w) * op.rect.h * 4;
      }
    }
  }
  b.missed.clear();
  back_ = pick;
  return true;
}

std::uint64_t WaylandForm::Apply(Buffer& b, const Op& op) {
  const Rect& r = op.rect;
  if (b.has_clean && r == b.clean && op.pixel == b.clean_pixel) {
    for (const std::size_t at : b.dirty) b.pixels[at] = op.pixel;
    const std::uint64_t written = b.dirty.size() * 4;
    b.dirty.clear();
    return written;
  }
  for (int y = r.y; y < r.y + r.h; ++y) {
    std::uint32_t* row = b.pixels + static_cast<std::size_t>(y) * buffer_width_;
    std::fill(row + r.x, row + r.x + r.w, op.pixel);
  }
  if (static_cast<long>(r.w) * r.h >= static_cast<long>(buffer_width_) * buffer_height_ / 4) {
    b.has_clean = true;
    b.clean = r;
    b.clean_pixel = op.pixel;
    b.dirty.clear();
  } else if (b.has_clean && r.Intersects(b.clean)) {
    if (r.w == 1 && r.h == 1 && b.dirty.size() < kMaxDirty)
      b.dirty.push_back(static_cast<std::size_t>(r.y) * buffer_width_ + r.x);
    else
      b.has_clean = false;
  }
  return static_cast<std::uint64_t>(r.w) * r.h * 4;
}

void WaylandForm::Draw(const Op& raw) {
  if (!buffers_[0].buffer) return;  // not shown yet: the first paint covers it
  const Op op{raw.rect.Clip(buffer_width_, buffer_height_), raw.pixel};
  if (op.rect.Empty()) return;
  const bool everything = op.rect.w == buffer_width_ && op.rect.h == buffer_height_;
  if (!AcquireBack()) {
    // Both buffers are with the compositor: keep the drawing until one
    // comes back.
    if (op.rect.w > 1 || op.rect.h > 1)
      std::erase_if(queued_, [&](const Op& q) { return op.rect.Covers(q.rect); });
    queued_.push_back(op);
    return;
  }
  Apply(buffers_[back_], op);
  if (everything) damage_.clear();
  AddRect(damage_, op.rect);
  std::vector<Op>& missed = buffers_[1 - back_].missed;
  // What a fill covers need not be drawn again before it.
  if (op.rect.w > 1 || op.rect.h > 1)
    std::erase_if(missed, [&](const Op& m) { return op.rect.Covers(m.rect); });
  missed.push_back(op);
  if (missed.size() > kMaxMissed) {
    std::vector<Rect> rects;
    rects.reserve(missed.size());
    for (const Op& m : missed) rects.push_back(m.rect);
    missed.assign(1, Op{Bounds(rects), 0, true});
  }
}

bool WaylandForm::CommitDue(Clock::time_point now, Clock::duration gap) const {
  if (damage_.empty() && queued_.empty()) return false;
  return now - last_commit_ >= gap;
}

void WaylandForm::Commit() {
  if (!queued_.empty() && AcquireBack()) {
    std::vector<Op> ops;
    ops.swap(queued_);
    for (const Op& op : ops) Draw(op);
  }
  if (back_ < 0 || damage_.empty()) return;
  Buffer& b = buffers_[back_];
  wl_surface_attach(surface_, b.buffer, 0, 0);
  for (const Rect& r : damage_) {
    if (compositor_version_ >= 4)
      wl_surface_damage_buffer(surface_, r.x, r.y, r.w, r.h);
    else
      wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  }
  damage_.clear();
  wl_surface_commit(surface_);
  b.busy = true;
  front_ = back_;
  back_ = -1;
  last_commit_ = Clock::now();
  ++commits_;
  Flush(false);
}

// Sends what is written. Waiting, a full socket is waited out until the
// compositor reads; not waiting (inside a pass), the rest goes next time.
void WaylandForm::Flush(bool wait) {
  for (;;) {
    if (wl_display_flush(display_) >= 0) {
      socket_full_ = false;
      return;
    }
    if (errno != EAGAIN) FailConnection(display_);
    socket_full_ = true;
    if (!wait) return;
    pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) FailConnection(display_);
  }
}

// Inside a pass: reads what the compositor has sent, without waiting, and
// handles only what concerns the buffers; the program's own events stay
// queued for the loop.
void WaylandForm::PumpDrawQueue() {
  while (wl_display_prepare_read_queue(display_, draw_queue_) != 0)
    if (wl_display_dispatch_queue_pending(display_, draw_queue_) < 0) FailConnection(display_);
  if (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display_);
      FailConnection(display_);
    }
    socket_full_ = true;
  } else {
    socket_full_ = false;
  }
  pollfd p{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (wl_display_read_events(display_) < 0) FailConnection(display_);
  } else {
    wl_display_cancel_read(display_);
  }
  if (wl_display_dispatch_queue_pending(display_, draw_queue_) < 0) FailConnection(display_);
}

// After every plot: now and then, see whether the compositor is ready for
// more and send what was drawn.
void WaylandForm::Drew() {
  const auto now = Clock::now();
  if (now - last_pump_ < kPumpGap) return;
  last_pump_ = now;
  PumpDrawQueue();
  if (!socket_full_ && CommitDue(now, kPassCommitGap)) Commit();
}

void WaylandForm::Refresh() {
  if (shown_) RepaintAll();
}

void WaylandForm::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  DestroyBuffers();
  if (toplevel_) {
    xdg_toplevel_destroy(toplevel_);
    toplevel_ = nullptr;
  }
  if (xdg_surface_) {
    xdg_surface_destroy(xdg_surface_);
    xdg_surface_ = nullptr;
  }
  wl_display_flush(display_);
}

void WaylandForm::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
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
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  xkb_state_ = xkb_state_new(keymap_);
}

std::int16_t WaylandForm::Modifiers() const {
  if (!xkb_state_) return 0;
  // Only Shift, Ctrl and Alt are modifier keys; the locks are not.
  const auto active = [&](const char* name) {
    return xkb_state_mod_name_is_active(xkb_state_, name, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  std::int16_t shift = 0;
  if (active(XKB_MOD_NAME_SHIFT)) shift |= shift::kShift;
  if (active(XKB_MOD_NAME_CTRL)) shift |= shift::kCtrl;
  if (active(XKB_MOD_NAME_ALT)) shift |= shift::kAlt;
  return shift;
}

void WaylandForm::Button(std::uint32_t button, std::uint32_t state) {
  if (state != WL_POINTER_BUTTON_STATE_PRESSED || !events_ || unloaded_) return;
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
  // Surface coordinates are logical pixels, 15 twips each at any scale.
  events_->MouseDown(which, Modifiers(), static_cast<float>(pointer_x_ * 15),
                     static_cast<float>(pointer_y_ * 15));
}

int WaylandForm::Show(FormEvents& events) {
  events_ = &events;
  events.Load();
  shown_ = true;
  if (unloaded_) return 0;
  RepaintAll();
  Commit();

  // The timer, as on X11: a tick runs its pass to the end before any event
  // is looked at, and the ticks keep to their grid.
  TickSchedule timer(NowMs(), settings_.timer.interval_ms);
  const int fd = wl_display_get_fd(display_);
  while (!unloaded_) {
    if (wl_display_dispatch_queue_pending(display_, draw_queue_) < 0) FailConnection(display_);
    if (wl_display_dispatch_pending(display_) < 0) FailConnection(display_);
    if (unloaded_) break;
    const std::int64_t now = NowMs();
    if (settings_.timer.enabled && timer.Due(now)) {
      timer.Fired(now);
      events.Timer();
      // The pass's last points go at once, in the same wakeup.
      if (!unloaded_) {
        PumpDrawQueue();
        Commit();
      }
      continue;
    }
    const auto clock_now = Clock::now();
    if (CommitDue(clock_now, kMinCommitGap)) Commit();
    Flush(true);
    // Both queues were dispatched above and nothing has been read since.
    if (wl_display_prepare_read(display_) != 0) continue;
    std::int64_t wait = settings_.timer.enabled ? timer.NextDeadline() - now : 60'000;
    // Drawing not sent yet goes once the gap has passed; drawing that waits
    // for a buffer to come back goes when it does.
    const bool buffer_free = back_ >= 0 || !buffers_[0].busy || !buffers_[1].busy;
    if ((!damage_.empty() || !queued_.empty()) && buffer_free) {
      const auto due = last_commit_ + kMinCommitGap;
      wait = std::min<std::int64_t>(
          wait, std::chrono::ceil<std::chrono::milliseconds>(due - clock_now).count());
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000))) > 0) {
      if (wl_display_read_events(display_) < 0) FailConnection(display_);
    } else {
      wl_display_cancel_read(display_);
    }
  }
  return 0;
}

// --- the picture box ---

void WaylandPictureBox::Paint(std::vector<Op>& ops) const {
  const int w = OuterWidthPixels(), h = OuterHeightPixels(), b = BorderPixels();
  ops.push_back({{b, b, InnerWidth(), InnerHeight()}, ToXrgb(BackColor())});
  if (b == 0 || w < 2 || h < 2) return;
  const auto fill = [&](Color c, int x, int y, int fw, int fh) {
    if (fw > 0 && fh > 0) ops.push_back({{x, y, fw, fh}, ToXrgb(c)});
  };
  for (const FrameBand& band : SunkenFrame(w, h))
    fill(band.color, band.x, band.y, band.width, band.height);
}

void WaylandPictureBox::ResizePixels(int, int) { form_.RepaintAll(); }

void WaylandPictureBox::Fill(Color color) {
  form_.Draw({{BorderPixels(), BorderPixels(), InnerWidth(), InnerHeight()}, ToXrgb(color)});
}

void WaylandPictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  form_.Draw({{BorderPixels() + pixel.column, BorderPixels() + pixel.row, 1, 1}, ToXrgb(color)});
  form_.Drew();
}

}  // namespace

WaylandCounters CountersOf(const Form& form) {
  const auto* wayland = dynamic_cast<const WaylandForm*>(&form);
  if (!wayland) return {};
  return {wayland->commits_, wayland->bytes_brought_up_};
}

std::unique_ptr<Form> CreateWaylandForm(const FormSettings& settings) {
  wl_log_set_handler_client(QuietLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto form = std::make_unique<WaylandForm>(settings, display);
  if (!form->Usable()) return nullptr;
  form->Setup();
  return form;
}

}  // namespace toolkit
