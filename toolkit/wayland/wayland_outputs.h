// The outputs and the surface's scale: which outputs the surface is on,
// their integer scales, the fractional scale where the compositor tells one,
// and from these the surface's size in device pixels.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/wayland/wayland_connection.h"
#include "toolkit/wayland/wayland_settling.h"

namespace toolkit::wayland {

// The surface's size in device pixels for a logical size, and what a
// device pixel is worth.
struct DeviceSize {
  int width = 0, height = 0;
  double twips_per_pixel = kTwipsPerNormalPixel;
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
  // Whether the scale is a fractional one, shown through the viewport.
  bool Fractional() const { return viewport_ && preferred_120_ > 0; }
  bool HasViewport() const { return viewport_ != nullptr; }
  // Sets the surface's buffer scale and its viewport's destination (where
  // it has none, a view must have none).
  void Show(wl_surface* surface, const View& view) const;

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
