// The memory of a BufferPair as two wl_shm buffers, whose releases are read
// from the draw queue.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "toolkit/wayland/wayland_buffers.h"

namespace toolkit::wayland {

class ShmBuffers {
 public:
  ShmBuffers() = default;
  ShmBuffers(const ShmBuffers&) = delete;
  ShmBuffers& operator=(const ShmBuffers&) = delete;
  ~ShmBuffers() { Destroy(); }

  // Two XRGB8888 buffers of width by height, handed to `pair` (which
  // starts over on them); their releases reach it through `queue`.
  void Make(wl_shm* shm, wl_event_queue* queue, int width, int height, BufferPair& pair);
  void Destroy();
  wl_buffer* buffer(int i) const { return slots_[i].buffer; }

 private:
  static const wl_buffer_listener kListener;
  struct Slot {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    std::size_t bytes = 0;
    BufferPair* pair = nullptr;
    int index = 0;
  };
  Slot slots_[2];
};

}  // namespace toolkit::wayland
