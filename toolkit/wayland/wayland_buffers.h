// The Wayland surface's two buffers as plain memory: what is drawn into
// which, how the buffer that comes back from the compositor is brought up to
// date, and the damage to send. Nothing here knows a wl_* object, so that the
// tests can run it in memory; wayland_shm.cpp puts the memory in wl_buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/toolkit.h"

namespace toolkit::wayland {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  Rect Clip(int width, int height) const;
  bool operator==(const Rect&) const = default;
  bool Intersects(const Rect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
  bool Covers(const Rect& o) const {
    return x <= o.x && y <= o.y && x + w >= o.x + o.w && y + h >= o.y + o.h;
  }
};

// The smallest rectangle round them all; rects must not be empty.
Rect Bounds(const std::vector<Rect>& rects);

// A damage list longer than this becomes its bounding box.
constexpr std::size_t kMaxRects = 32;
// Adds r to a list of changed rectangles, kept short.
void AddRect(std::vector<Rect>& rects, const Rect& r);

// The parts of `all` that `box` (at its top-left corner) leaves uncovered: a
// strip to its right and one below it, where they are not empty.
std::vector<Rect> Around(const Rect& all, int box_width, int box_height);

// What goes with a commit: the damage in buffer pixels, or, for a compositor
// older than wl_surface version 4 (no damage_buffer), the whole surface once.
std::vector<Rect> DamageToSend(const std::vector<Rect>& damage, bool buffer_damage);

// A point of the screen in the buffer's format, XRGB8888. The padding byte
// is 0xFF. NOTE: weston 10's screenshooter reads it as alpha, and a 0
// there makes a capture of the window transparent.
constexpr std::uint32_t ToXrgb(Color c) {
  return 0xFF000000u | (std::uint32_t{Red(c)} << 16) | (std::uint32_t{Green(c)} << 8) | Blue(c);
}

// One drawing operation: a rectangle filled with one colour (a point is a
// rectangle of one pixel); or, bringing a buffer up to date, a rectangle
// copied from the one last sent.
struct Op {
  Rect rect;
  std::uint32_t pixel = 0;
  bool copy = false;
};

// A repaint of the whole buffer, `all`: the box's own operations (a
// picture box at the top-left corner, box_width by box_height, which paint
// all of it), and the background `back` round it. No pixel is written twice.
std::vector<Op> Repaint(const Rect& all, std::uint32_t back, int box_width, int box_height,
                        std::vector<Op> box);

// A buffer that missed more drawing than this is brought up to date by
// copying the bounding box of it instead.
constexpr std::size_t kMaxMissed = 4096;
// More points than this since a clear, and the next clear fills it all.
constexpr std::size_t kMaxDirty = 1 << 16;

// Two buffers of one size: the one being drawn into (which the compositor
// does not hold), the one last sent, and what was drawn since it was sent.
class BufferPair {
 public:
  // Starts over on two buffers of width by height pixels at these
  // addresses, rows packed. Whatever they hold, the first frame covers it.
  void Reset(int width, int height, std::uint32_t* first, std::uint32_t* second);
  // No buffers: drawing is dropped until the next Reset.
  void Clear();

  bool HasBuffers() const { return buffers_[0].pixels != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws into the buffer being drawn into; while the compositor holds both,
  // keeps the drawing until one comes back.
  void Draw(const Op& op);
  // Draws a repaint: ops that together cover the whole buffer (Repaint's),
  // so that nothing drawn before them, kept or missed, need be drawn again.
  void DrawRepaint(const std::vector<Op>& ops);
  // Drawing not yet sent.
  bool HasDrawing() const { return !damage_.empty() || !queued_.empty(); }
  // Whether a buffer is free to draw into.
  bool CanDraw() const { return back_ >= 0 || !buffers_[0].busy || !buffers_[1].busy; }

  struct Frame {
    int buffer;                // which buffer to attach
    std::vector<Rect> damage;  // in its pixels
  };
  // The next buffer to send, with what changed in it, and from now on held
  // by the compositor; nothing when there is nothing new to send or no
  // buffer to draw it in.
  std::optional<Frame> TakeFrame();
  // The compositor has let go of that buffer.
  void Released(int buffer) { buffers_[buffer].busy = false; }
  bool Held(int buffer) const { return buffers_[buffer].busy; }

  // Bytes written to bring a buffer up to date with the other, so far.
  std::uint64_t bytes_brought_up() const { return bytes_brought_up_; }

 private:
  struct Buffer {
    std::uint32_t* pixels = nullptr;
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

  bool AcquireBack();
  void DrawQueued();
  void Put(const Op& op);                             // into the back buffer
  std::uint64_t Apply(Buffer& buffer, const Op& op);  // bytes written

  Buffer buffers_[2];
  int width_ = 0, height_ = 0;
  int back_ = -1, front_ = -1;
  std::vector<Rect> damage_;
  std::vector<Op> queued_;  // drawn while both buffers were held
  std::uint64_t bytes_brought_up_ = 0;
};

}  // namespace toolkit::wayland
