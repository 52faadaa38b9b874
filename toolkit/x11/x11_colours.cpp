// Colours as pixel values: shifted into a true colour visual's masks, or a
// cell of the colour map kept for each colour.
#include "toolkit/x11/x11_colours.h"

#include <cstdint>

#include "toolkit/run_time.h"

namespace toolkit::x11 {

unsigned long Colours::Pixel(Color color) {
  if (visual_->c_class == TrueColor || visual_->c_class == DirectColor) {
    const auto channel = [](std::uint8_t value, unsigned long mask) {
      if (mask == 0) return 0ul;
      int shift = 0, bits = 0;
      while (!((mask >> shift) & 1)) ++shift;
      while ((mask >> (shift + bits)) & 1) ++bits;
      return ((static_cast<unsigned long>(value) * ((1ul << bits) - 1) + 127) / 255) << shift;
    };
    return channel(Red(color), visual_->red_mask) | channel(Green(color), visual_->green_mask) |
           channel(Blue(color), visual_->blue_mask);
  }
  if (auto it = cells_.find(color); it != cells_.end()) return it->second;
  XColor xc{};
  xc.red = static_cast<unsigned short>(Red(color) * 257);
  xc.green = static_cast<unsigned short>(Green(color) * 257);
  xc.blue = static_cast<unsigned short>(Blue(color) * 257);
  if (!XAllocColor(display_, colormap_, &xc)) Fail(Text("no colour cell left"));
  return cells_[color] = xc.pixel;
}

}  // namespace toolkit::x11
