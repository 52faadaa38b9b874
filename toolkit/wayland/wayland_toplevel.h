// The surface's role: an xdg_toplevel with its xdg_surface and, for a form
// without a border, a decoration object that asks for none from the
// compositor. Created and destroyed in the order xdg-shell and xdg-decoration
// ask; configure events are acknowledged here and handed on.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>

#include "toolkit/toolkit.h"
#include "toolkit/wayland/wayland_connection.h"

namespace toolkit::wayland {

// What a configure sequence says; a size of 0 leaves it to the client.
struct Configure {
  int width = 0, height = 0;
  bool fullscreen = false, maximized = false;
};

class Toplevel {
 public:
  struct Handlers {
    std::function<void(const Configure&)> configured;  // after the ack
    std::function<void()> close;
  };
  Toplevel(const Connection& connection, wl_surface* surface, const FormSettings& settings,
           Handlers handlers);
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;
  ~Toplevel() { Destroy(); }

  void SetState(FormState state);
  // The decoration first, then the toplevel, then its xdg_surface.
  void Destroy();

 private:
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const zxdg_toplevel_decoration_v1_listener kDecorationListener;

  Handlers handlers_;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  zxdg_toplevel_decoration_v1* decoration_ = nullptr;
  Configure pending_;
};

}  // namespace toolkit::wayland
