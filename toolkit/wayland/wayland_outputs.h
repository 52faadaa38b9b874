// The outputs and the surface's scale: which outputs the surface is on,
// their integer scales, the fractional scale where the compositor tells one,
// and from these the surface's size in device pixels.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/wayland/wayland_connection.h"

namespace toolkit::wayland {

// The surface's size in device pixels for a logical size, and what a
// device pixel is worth.
struct DeviceSize {
  int width = 0, height = 0;
  double twips_per_pixel = 15;
  bool operator==(const DeviceSize&) const = default;
};

class Outputs {
 public:
  // `changed` is called whenever the scale may have changed.
  explicit Outputs(std::function<void()> changed) : changed_(std::move(changed)) {}
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs();

  // A wl_output global; false if it is something else.
  bool Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  bool GlobalRemove(std::uint32_t name);

  // Follows the surface's outputs, and its fractional scale where the
  // compositor offers one; a viewport where it offers them.
  void Track(wl_surface* surface, const Connection& connection);
  // Destroys the surface's extension objects, before the surface goes.
  void Untrack();

  // The integer scale: the largest of the outputs the surface is on, or
  // before it is on one, of those it may go to.
  int BufferScale() const { return buffer_scale_; }
  // The scale the cursor is drawn at: a whole number, the fractional scale
  // rounded up.
  int CursorScale() const;
  DeviceSize Device(int logical_width, int logical_height) const;
  // Sets the surface's buffer scale, or its viewport, for buffers of that
  // logical size.
  void ApplyTo(wl_surface* surface, int logical_width, int logical_height) const;
  // Shows the buffer there is at that logical size, through the viewport;
  // false without one.
  bool ShowAt(int logical_width, int logical_height) const;

 private:
  static const wl_output_listener kOutputListener;
  static const wl_surface_listener kSurfaceListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  struct Output {
    wl_output* output;
    std::uint32_t name;
    int scale = 1;
    bool entered = false;
  };
  bool Fractional() const { return viewport_ && preferred_120_ > 0; }
  void Entered(wl_output* output, bool entered);
  void Update();

  std::function<void()> changed_;
  std::vector<Output> outputs_;
  wp_fractional_scale_v1* fractional_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  int buffer_scale_ = 1;
  std::uint32_t preferred_120_ = 0;  // fractional scale, 120ths, if told
};

}  // namespace toolkit::wayland
