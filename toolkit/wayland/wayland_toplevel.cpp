// The xdg_surface, xdg_toplevel and decoration life cycle and configures.
#include "toolkit/wayland/wayland_toplevel.h"

#include <string>

namespace toolkit::wayland {

const xdg_surface_listener Toplevel::kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          auto* self = static_cast<Toplevel*>(data);
          xdg_surface_ack_configure(surface, serial);
          self->handlers_.configured(self->pending_);
        },
};

const xdg_toplevel_listener Toplevel::kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
          Configure& c = static_cast<Toplevel*>(data)->pending_;
          c = {width, height, false, false};
          const auto* state = static_cast<const std::uint32_t*>(states->data);
          for (std::size_t i = 0; i < states->size / sizeof *state; ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) c.fullscreen = true;
            if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) c.maximized = true;
          }
        },
    .close = [](void* data, xdg_toplevel*) { static_cast<Toplevel*>(data)->handlers_.close(); },
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener Toplevel::kDecorationListener = {
    // Whatever mode the compositor settles on, we draw no decorations.
    .configure = [](void*, zxdg_toplevel_decoration_v1*, std::uint32_t) {},
};

Toplevel::Toplevel(const Connection& connection, wl_surface* surface, const FormSettings& settings,
                   Handlers handlers)
    : handlers_(std::move(handlers)) {
  xdg_surface_ = xdg_wm_base_get_xdg_surface(connection.wm_base(), surface);
  xdg_surface_add_listener(xdg_surface_, &kXdgSurfaceListener, this);
  toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
  xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
  const std::string caption(settings.caption);
  xdg_toplevel_set_title(toplevel_, caption.c_str());
  // The desktop entry's name: how a Wayland desktop finds the icon.
  xdg_toplevel_set_app_id(toplevel_, "lorventi");
  if (connection.decoration_manager() && !settings.has_border) {
    decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(
        connection.decoration_manager(), toplevel_);
    zxdg_toplevel_decoration_v1_add_listener(decoration_, &kDecorationListener, this);
    zxdg_toplevel_decoration_v1_set_mode(decoration_, ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
  }
}

void Toplevel::SetState(FormState state) {
  if (!toplevel_) return;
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

void Toplevel::Destroy() {
  // xdg-decoration: a decoration that outlives its toplevel is an
  // `orphaned` error.
  if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
  if (toplevel_) xdg_toplevel_destroy(toplevel_);
  if (xdg_surface_) xdg_surface_destroy(xdg_surface_);
  decoration_ = nullptr;
  toplevel_ = nullptr;
  xdg_surface_ = nullptr;
}

}  // namespace toolkit::wayland
