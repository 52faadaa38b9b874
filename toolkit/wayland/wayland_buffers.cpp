// The buffers' bookkeeping: drawing, catching up, damage.
#include "toolkit/wayland/wayland_buffers.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace toolkit::wayland {

Rect Rect::Clip(int width, int height) const {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Bounds(const std::vector<Rect>& rects) {
  int x0 = rects.front().x, y0 = rects.front().y;
  int x1 = x0 + rects.front().w, y1 = y0 + rects.front().h;
  for (const Rect& r : rects) {
    x0 = std::min(x0, r.x);
    y0 = std::min(y0, r.y);
    x1 = std::max(x1, r.x + r.w);
    y1 = std::max(y1, r.y + r.h);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void AddRect(std::vector<Rect>& rects, const Rect& r) {
  if (!rects.empty() && rects.back().Covers(r)) return;
  if (rects.size() == 1 && r.Covers(rects.front())) {
    rects.front() = r;
    return;
  }
  rects.push_back(r);
  if (rects.size() > kMaxRects) {
    const Rect all = Bounds(rects);
    rects.assign(1, all);
  }
}

std::vector<Rect> Around(const Rect& all, int box_width, int box_height) {
  std::vector<Rect> out;
  const Rect right{all.x + box_width, all.y, all.w - box_width, std::min(all.h, box_height)};
  const Rect below{all.x, all.y + box_height, all.w, all.h - box_height};
  if (!right.Empty()) out.push_back(right);
  if (!below.Empty()) out.push_back(below);
  return out;
}

std::vector<Op> Repaint(const Rect& all, std::uint32_t back, int box_width, int box_height,
                        std::vector<Op> box) {
  for (const Rect& r : Around(all, box_width, box_height)) box.push_back({r, back});
  return box;
}

std::vector<Rect> DamageToSend(const std::vector<Rect>& damage, bool buffer_damage) {
  if (buffer_damage || damage.empty()) return damage;
  return {{0, 0, INT32_MAX, INT32_MAX}};
}

void BufferPair::Clear() {
  for (Buffer& b : buffers_) b = Buffer{};
  width_ = height_ = 0;
  back_ = front_ = -1;
  damage_.clear();
  queued_.clear();
}

void BufferPair::Reset(int width, int height, std::uint32_t* first, std::uint32_t* second) {
  Clear();
  width_ = width;
  height_ = height;
  buffers_[0].pixels = first;
  buffers_[1].pixels = second;
  // The buffer that is not drawn first takes a copy of the other before it
  // is first drawn into, unless drawing covers all of it first.
  for (Buffer& b : buffers_) b.missed.assign(1, Op{{0, 0, width_, height_}, 0, true});
}

// A buffer the compositor does not hold, up to date: the one last sent if
// the compositor has let go of it (nothing to bring up to date), else the
// other, with what it missed drawn again (the whole screen's clear is cheaper
// drawn again than copied) or copied.
bool BufferPair::AcquireBack() {
  if (back_ >= 0) return true;
  int pick = -1;
  if (front_ >= 0 && !buffers_[front_].busy) pick = front_;
  for (int i = 0; i < 2 && pick < 0; ++i)
    if (!buffers_[i].busy && buffers_[i].pixels) pick = i;
  if (pick < 0) return false;
  Buffer& b = buffers_[pick];
  if (front_ >= 0 && front_ != pick) {
    const Buffer& from = buffers_[front_];
    for (const Op& op : b.missed) {
      if (!op.copy) {
        bytes_brought_up_ += Apply(b, op);
      } else {
        if (b.has_clean && op.rect.Intersects(b.clean)) b.has_clean = false;
        for (int y = op.rect.y; y < op.rect.y + op.rect.h; ++y) {
          const std::size_t at = static_cast<std::size_t>(y) * width_ + op.rect.x;
          std::memcpy(b.pixels + at, from.pixels + at, static_cast<std::size_t>(op.rect.w) * 4);
        }
        bytes_brought_up_ += static_cast<std::uint64_t>(op.rect.w) * op.rect.h * 4;
      }
    }
  }
  b.missed.clear();
  back_ = pick;
  return true;
}

std::uint64_t BufferPair::Apply(Buffer& b, const Op& op) {
  const Rect& r = op.rect;
  if (b.has_clean && r == b.clean && op.pixel == b.clean_pixel) {
    for (const std::size_t at : b.dirty) b.pixels[at] = op.pixel;
    const std::uint64_t written = b.dirty.size() * 4;
    b.dirty.clear();
    return written;
  }
  for (int y = r.y; y < r.y + r.h; ++y) {
    std::uint32_t* row = b.pixels + static_cast<std::size_t>(y) * width_;
    std::fill(row + r.x, row + r.x + r.w, op.pixel);
  }
  if (static_cast<long>(r.w) * r.h >= static_cast<long>(width_) * height_ / 4) {
    b.has_clean = true;
    b.clean = r;
    b.clean_pixel = op.pixel;
    b.dirty.clear();
  } else if (b.has_clean && r.Intersects(b.clean)) {
    if (r.w == 1 && r.h == 1 && b.dirty.size() < kMaxDirty)
      b.dirty.push_back(static_cast<std::size_t>(r.y) * width_ + r.x);
    else
      b.has_clean = false;
  }
  return static_cast<std::uint64_t>(r.w) * r.h * 4;
}

void BufferPair::Draw(const Op& raw) {
  if (!HasBuffers()) return;  // not shown yet: the first paint covers it
  const Op op{raw.rect.Clip(width_, height_), raw.pixel};
  if (op.rect.Empty()) return;
  if (!AcquireBack()) {
    // Both buffers are with the compositor: keep the drawing until one
    // comes back.
    if (op.rect.w > 1 || op.rect.h > 1)
      std::erase_if(queued_, [&](const Op& q) { return op.rect.Covers(q.rect); });
    queued_.push_back(op);
    return;
  }
  // What was kept goes first, or it would cover what is drawn after it.
  DrawQueued();
  Put(op);
}

void BufferPair::DrawQueued() {
  std::vector<Op> ops;
  ops.swap(queued_);
  for (const Op& op : ops) Put(op);
}

void BufferPair::Put(const Op& op) {
  Apply(buffers_[back_], op);
  if (op.rect.w == width_ && op.rect.h == height_) damage_.clear();
  AddRect(damage_, op.rect);
  std::vector<Op>& missed = buffers_[1 - back_].missed;
  // What a fill covers need not be drawn again before it.
  if (op.rect.w > 1 || op.rect.h > 1)
    std::erase_if(missed, [&](const Op& m) { return op.rect.Covers(m.rect); });
  missed.push_back(op);
  if (missed.size() > kMaxMissed) {
    std::vector<Rect> rects;
    rects.reserve(missed.size());
    for (const Op& m : missed) rects.push_back(m.rect);
    missed.assign(1, Op{Bounds(rects), 0, true});
  }
}

void BufferPair::DrawRepaint(const std::vector<Op>& ops) {
  if (!HasBuffers()) return;
  queued_.clear();
  std::uint64_t area = 0;
  for (const Op& op : ops) {
    const Rect r = op.rect.Clip(width_, height_);
    if (!r.Empty()) area += static_cast<std::uint64_t>(r.w) * r.h;
  }
  // The ops do not overlap: covering that much, they cover it all.
  if (area == static_cast<std::uint64_t>(width_) * height_ && AcquireBack()) {
    buffers_[1 - back_].missed.clear();
    damage_.clear();
  }
  for (const Op& op : ops) Draw(op);
}

std::optional<BufferPair::Frame> BufferPair::TakeFrame() {
  if (!queued_.empty() && AcquireBack()) DrawQueued();
  if (back_ < 0 || damage_.empty()) return std::nullopt;
  Frame frame{back_, {}};
  frame.damage.swap(damage_);
  buffers_[back_].busy = true;
  front_ = back_;
  back_ = -1;
  return frame;
}

}  // namespace toolkit::wayland
