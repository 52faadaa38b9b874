// Shared-memory buffers for the surface: a memfd each, mapped here and in
// the compositor.
#include "toolkit/wayland/wayland_shm.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "toolkit/run_time.h"

namespace toolkit::wayland {

const wl_buffer_listener ShmBuffers::kListener = {
    .release =
        [](void* data, wl_buffer*) {
          // The form looks at queued drawing after the queue has been
          // dispatched.
          const auto* slot = static_cast<const Slot*>(data);
          slot->pair->Released(slot->index);
        },
};

void ShmBuffers::Destroy() {
  for (Slot& s : slots_) {
    if (s.buffer) wl_buffer_destroy(s.buffer);
    if (s.pixels) munmap(s.pixels, s.bytes);
    s = Slot{};
  }
}

void ShmBuffers::Make(wl_shm* shm, wl_event_queue* queue, int width, int height, BufferPair& pair) {
  pair.Clear();
  Destroy();
  const int stride = width * 4;
  const std::size_t bytes = static_cast<std::size_t>(stride) * height;
  for (int i = 0; i < 2; ++i) {
    Slot& s = slots_[i];
    const int fd = memfd_create("lorventi", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
      Fail(Text("no shared memory for the window (%s)", {std::strerror(errno)}));
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
      Fail(Text("no shared memory for the window (%s)", {std::strerror(errno)}));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    s.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s.buffer), queue);
    s.pair = &pair;
    s.index = i;
    wl_buffer_add_listener(s.buffer, &kListener, &s);
    wl_shm_pool_destroy(pool);
    close(fd);
    s.pixels = pixels;
    s.bytes = bytes;
  }
  pair.Reset(width, height, static_cast<std::uint32_t*>(slots_[0].pixels),
             static_cast<std::uint32_t*>(slots_[1].pixels));
}

}  // namespace toolkit::wayland
