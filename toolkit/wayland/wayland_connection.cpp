// The display, its registry and its globals, and the one way events are read.
#include "toolkit/wayland/wayland_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "toolkit/run_time.h"

namespace toolkit::wayland {

const wl_registry_listener Connection::kRegistryListener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          static_cast<Connection*>(data)->Global(registry, name, interface, version);
        },
    .global_remove =
        [](void* data, wl_registry*, std::uint32_t name) {
          static_cast<Connection*>(data)->handler_->GlobalRemove(name);
        },
};

const xdg_wm_base_listener Connection::kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

Connection::Connection(wl_display* display) : display_(display) {
  draw_queue_ = wl_display_create_queue(display_);
}

Connection::~Connection() {
  if (viewporter_) wp_viewporter_destroy(viewporter_);
  if (fractional_manager_) wp_fractional_scale_manager_v1_destroy(fractional_manager_);
  if (decoration_manager_) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (wm_base_) xdg_wm_base_destroy(wm_base_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_event_queue_destroy(draw_queue_);
  wl_display_disconnect(display_);
}

std::string Connection::Target() {
  const char* socket = std::getenv("WAYLAND_SOCKET");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const std::string named =
      std::string("\"") + (display && *display ? display : "wayland-0") + "\"";
  if (!socket || !*socket) return Text("at %s", {named});
  if (!display || !*display) return Text("on WAYLAND_SOCKET=%s", {socket});
  return Text("on WAYLAND_SOCKET=%s (taken before WAYLAND_DISPLAY %s)", {socket, named});
}

bool Connection::Start(GlobalHandler& handler) {
  handler_ = &handler;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  if (wl_display_roundtrip(display_) < 0) return false;
  return wm_base_ && compositor_;
}

void Connection::Global(wl_registry* registry, std::uint32_t name, const char* interface,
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
  } else {
    handler_->Global(registry, name, interface, version);
  }
}

void Connection::Failed() const {
  if (wl_display_get_error(display_) == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    Fail(Text("Wayland protocol error: %s error %s",
              {interface ? interface->name : "unknown", std::to_string(code)}));
  }
  Fail(Text("lost the connection to the Wayland compositor"));
}

void Connection::Roundtrip() {
  if (wl_display_roundtrip(display_) < 0) Failed();
}

bool Connection::Flush(bool wait) {
  for (;;) {
    if (wl_display_flush(display_) >= 0) {
      socket_full_ = false;
      return true;
    }
    if (errno != EAGAIN) Failed();
    socket_full_ = true;
    if (!wait) return false;
    pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) Failed();
  }
}

void Connection::DispatchPending(wl_event_queue* queue) {
  const int dispatched = queue ? wl_display_dispatch_queue_pending(display_, queue)
                               : wl_display_dispatch_pending(display_);
  if (dispatched < 0) Failed();
}

void Connection::Dispatch(wl_event_queue* queue, int timeout_ms, int wake_fd) {
  const auto prepare = [&] {
    return queue ? wl_display_prepare_read_queue(display_, queue)
                 : wl_display_prepare_read(display_);
  };
  // Events already read are handled first; then what has come is read
  // without waiting, so that what they asked for (an unload, a buffer's
  // drawing) is not kept waiting for the timeout.
  if (prepare() != 0) {
    timeout_ms = 0;
    do DispatchPending(queue);
    while (prepare() != 0);
  }
  // What we wrote goes out before we wait for the answer to it; a full
  // socket is no reason to wait here.
  if (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display_);
      Failed();
    }
    socket_full_ = true;
  } else {
    socket_full_ = false;
  }
  pollfd p[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd, POLLIN, 0}};
  if (poll(p, 2, timeout_ms) > 0 && (p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
    if (wl_display_read_events(display_) < 0) Failed();
  } else {
    wl_display_cancel_read(display_);
  }
  DispatchPending(queue);
}

}  // namespace toolkit::wayland
