// Outputs, enter and leave, and the integer and fractional scales.
#include "toolkit/wayland/wayland_outputs.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace toolkit::wayland {

const wl_output_listener Outputs::kOutputListener = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void* data, wl_output*) { static_cast<Outputs*>(data)->Update(); },
    .scale =
        [](void* data, wl_output* output, std::int32_t factor) {
          for (Output& o : static_cast<Outputs*>(data)->outputs_)
            if (o.output == output) o.scale = std::max(1, factor);
        },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const wl_surface_listener Outputs::kSurfaceListener = {
    .enter = [](void* data, wl_surface*,
                wl_output* output) { static_cast<Outputs*>(data)->Entered(output, true); },
    .leave = [](void* data, wl_surface*,
                wl_output* output) { static_cast<Outputs*>(data)->Entered(output, false); },
};

const wp_fractional_scale_v1_listener Outputs::kFractionalListener = {
    .preferred_scale =
        [](void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
          auto* outputs = static_cast<Outputs*>(data);
          outputs->preferred_120_ = scale;
          outputs->Update();
        },
};

Outputs::~Outputs() {
  Untrack();
  for (Output& o : outputs_) wl_output_destroy(o.output);
}

bool Outputs::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
  if (std::string_view(interface) != wl_output_interface.name) return false;
  if (version < 2) return true;  // no scale to tell
  auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
  wl_output_add_listener(output, &kOutputListener, this);
  outputs_.push_back({output, name});
  return true;
}

bool Outputs::GlobalRemove(std::uint32_t name) {
  for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
    if (it->name != name) continue;
    wl_output_destroy(it->output);
    outputs_.erase(it);
    Update();
    return true;
  }
  return false;
}

void Outputs::Track(wl_surface* surface, const Connection& connection) {
  wl_surface_add_listener(surface, &kSurfaceListener, this);
  if (!connection.viewporter()) return;
  viewport_ = wp_viewporter_get_viewport(connection.viewporter(), surface);
  if (connection.fractional_manager()) {
    fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(
        connection.fractional_manager(), surface);
    wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
  }
}

void Outputs::Untrack() {
  if (viewport_) wp_viewport_destroy(viewport_);
  if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
  viewport_ = nullptr;
  fractional_ = nullptr;
}

void Outputs::Entered(wl_output* output, bool entered) {
  for (Output& o : outputs_)
    if (o.output == output) o.entered = entered;
  Update();
}

void Outputs::Update() {
  int scale = 0;
  for (const Output& o : outputs_)
    if (o.entered) scale = std::max(scale, o.scale);
  // Before the surface is on an output, the outputs it may go to.
  if (scale == 0)
    for (const Output& o : outputs_) scale = std::max(scale, o.scale);
  buffer_scale_ = std::max(1, scale);
  changed_();
}

int Outputs::CursorScale() const {
  if (Fractional()) return static_cast<int>((preferred_120_ + 119) / 120);
  return buffer_scale_;
}

DeviceSize Outputs::Device(int logical_width, int logical_height) const {
  DeviceSize d;
  if (Fractional()) {
    // The rounding wp_fractional_scale_v1 asks for.
    d.width = static_cast<int>(std::lround(logical_width * preferred_120_ / 120.0));
    d.height = static_cast<int>(std::lround(logical_height * preferred_120_ / 120.0));
    d.twips_per_pixel = kTwipsPerNormalPixel * 120 / preferred_120_;
  } else {
    d.width = logical_width * buffer_scale_;
    d.height = logical_height * buffer_scale_;
    d.twips_per_pixel = kTwipsPerNormalPixel / buffer_scale_;
  }
  d.width = std::max(1, d.width);
  d.height = std::max(1, d.height);
  return d;
}

void Outputs::Show(wl_surface* surface, const View& view) const {
  wl_surface_set_buffer_scale(surface, view.buffer_scale);
  if (!viewport_) return;
  if (view.destination)
    wp_viewport_set_destination(viewport_, view.destination->width, view.destination->height);
  else
    wp_viewport_set_destination(viewport_, -1, -1);
}

}  // namespace toolkit::wayland
