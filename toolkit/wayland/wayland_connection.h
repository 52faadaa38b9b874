// The connection to the Wayland compositor: the display, the registry's
// globals, the failure line, and reading what the compositor sends.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace toolkit::wayland {

// Globals the connection does not bind itself (the outputs, the seat) go
// here, and their removal.
class GlobalHandler {
 public:
  virtual ~GlobalHandler() = default;
  virtual void Global(wl_registry* registry, std::uint32_t name, const char* interface,
                      std::uint32_t version) = 0;
  virtual void GlobalRemove(std::uint32_t name) = 0;
};

class Connection {
 public:
  explicit Connection(wl_display* display);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Where libwayland looks for the compositor, for a message: "at" the
  // display WAYLAND_DISPLAY names, or "on" the WAYLAND_SOCKET it takes
  // instead when both are set (it never falls back to the display). Ask
  // before connecting: libwayland takes WAYLAND_SOCKET out of the
  // environment.
  static std::string Target();

  // Binds the globals, those of others through `handler`; false if the
  // compositor lacks one the form cannot do without (xdg-shell).
  bool Start(GlobalHandler& handler);

  // The connection has failed: a protocol error names its interface and
  // code, anything else is the compositor gone.
  [[noreturn]] void Failed() const;
  void Roundtrip();
  // Sends what is written. Waiting, a full socket is waited out until the
  // compositor reads; not waiting, the rest goes next time. False while the
  // socket is full.
  bool Flush(bool wait);
  // Reads what the compositor has sent, waiting up to timeout_ms for it
  // (0: not at all; -1: for ever), or until wake_fd (if not -1) is
  // readable, and dispatches `queue` (nullptr: the default queue). Events for
  // other queues stay queued.
  void Dispatch(wl_event_queue* queue, int timeout_ms, int wake_fd = -1);
  // Dispatches what has been read for `queue` already.
  void DispatchPending(wl_event_queue* queue);
  bool socket_full() const { return socket_full_; }

  wl_display* display() const { return display_; }
  // Buffer releases, read during a pass while the program's own events wait.
  wl_event_queue* draw_queue() const { return draw_queue_; }
  wl_compositor* compositor() const { return compositor_; }
  std::uint32_t compositor_version() const { return compositor_version_; }
  wl_shm* shm() const { return shm_; }
  xdg_wm_base* wm_base() const { return wm_base_; }
  zxdg_decoration_manager_v1* decoration_manager() const { return decoration_manager_; }
  wp_fractional_scale_manager_v1* fractional_manager() const { return fractional_manager_; }
  wp_viewporter* viewporter() const { return viewporter_; }

 private:
  static const wl_registry_listener kRegistryListener;
  static const xdg_wm_base_listener kWmBaseListener;
  void Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);

  wl_display* display_;
  wl_event_queue* draw_queue_ = nullptr;
  GlobalHandler* handler_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::uint32_t compositor_version_ = 0;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  bool socket_full_ = false;
};

}  // namespace toolkit::wayland
