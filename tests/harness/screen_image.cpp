// What a test sees on the screen: a window's pixels, as colours or as
// the server's own, compared with the sky it should show.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace xtest {
namespace {

// A window's pixels in a rectangle, as the server holds them. They come
// through shared memory (MIT-SHM) where the server and the system allow it:
// the server copies them once, where XGetImage sends them through the
// socket, which for an 8K screen on a busy machine takes longer than a sky
// stays up.
class WindowImage {
 public:
  WindowImage(Display* d, Window window, int x, int y, int w, int h) : display_(d) {
    if (!Share(window, x, y, w, h)) {
      Unshare();
      image_ = XGetImage(d, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                         AllPlanes, ZPixmap);
      if (!image_) Fatal("XGetImage failed");
    }
    // Xvfb at depth 24: 8 bits a channel, red highest. Such 32-bit pixels
    // are read straight from the image (XGetPixel is too slow for 8K).
    direct_ = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst;
    // A colour map's display (PseudoColor at depth 8): a pixel is a cell,
    // whose colour the map holds.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, window, &attributes) && attributes.visual->c_class != TrueColor &&
        attributes.visual->c_class != DirectColor) {
      const Colormap map =
          attributes.colormap ? attributes.colormap : DefaultColormapOfScreen(attributes.screen);
      std::vector<XColor> cells(static_cast<std::size_t>(attributes.visual->map_entries));
      for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
      XQueryColors(d, map, cells.data(), static_cast<int>(cells.size()));
      for (const XColor& c : cells)
        cells_.push_back(static_cast<std::uint32_t>(c.red >> 8) << 16 |
                         static_cast<std::uint32_t>(c.green >> 8) << 8 | c.blue >> 8);
      direct_ = false;
    }
  }
  ~WindowImage() {
    if (segment_.shmaddr) {
      Unshare();
    } else {
      XDestroyImage(image_);
    }
  }
  WindowImage(const WindowImage&) = delete;
  WindowImage& operator=(const WindowImage&) = delete;

  // Rows of 32-bit pixels, red highest, as they lie in the image (with a
  // byte of alpha or padding on top), if it has them.
  bool direct() const { return direct_; }
  const std::uint8_t* Row(int row) const {
    return reinterpret_cast<const std::uint8_t*>(image_->data) +
           static_cast<std::size_t>(row) * image_->bytes_per_line;
  }
  // A pixel as 0x00RRGGBB.
  std::uint32_t At(int col, int row) const {
    std::uint32_t p;
    if (direct_) {
      std::memcpy(&p, Row(row) + static_cast<std::size_t>(col) * 4, 4);
    } else {
      p = static_cast<std::uint32_t>(XGetPixel(image_, col, row));
      if (!cells_.empty()) return p < cells_.size() ? cells_[p] : 0xFFFFFFFF;
    }
    return p & 0xFFFFFF;
  }

 private:
  bool Share(Window window, int x, int y, int w, int h) {
    if (!XShmQueryExtension(display_)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth),
                             ZPixmap, nullptr, &segment_, static_cast<unsigned>(w),
                             static_cast<unsigned>(h));
    if (!image_) return false;
    const int id =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes with the last detach, whatever
    // becomes of this process.
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return false;
    segment_.shmid = id;
    segment_.shmaddr = image_->data = static_cast<char*>(memory);
    segment_.readOnly = False;
    attached_ = XShmAttach(display_, &segment_);
    return attached_ && XShmGetImage(display_, window, image_, x, y, AllPlanes);
  }

  void Unshare() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      attached_ = false;
    }
    if (segment_.shmaddr) shmdt(segment_.shmaddr);
    segment_.shmaddr = nullptr;
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }

  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  bool direct_ = false;
  std::vector<std::uint32_t> cells_;  // a colour map's, by cell
};

std::uint32_t ServerPixel(toolkit::Color c) {
  return static_cast<std::uint32_t>(toolkit::Red(c)) << 16 |
         static_cast<std::uint32_t>(toolkit::Green(c)) << 8 | toolkit::Blue(c);
}

}  // namespace

Image Grab(Display* d, int x, int y, int w, int h) {
  return Grab(d, DefaultRootWindow(d), x, y, w, h);
}

Image Grab(Display* d, Window window, int x, int y, int w, int h) {
  const WindowImage xi(d, window, x, y, w, h);
  Image image{w, h, std::vector<toolkit::Color>(static_cast<std::size_t>(w) * h)};
  toolkit::Color* out = image.pixels.data();
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const std::uint32_t p = xi.At(col, row);
      *out++ = toolkit::Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
  return image;
}

ScreenMatch::ScreenMatch(const Image& want)
    : width_(want.width), height_(want.height), raw_(want.pixels.size()) {
  std::transform(want.pixels.begin(), want.pixels.end(), raw_.begin(), ServerPixel);
}

long ScreenMatch::Look(Display* d, Window window, int x, int y) const {
  const WindowImage xi(d, window, x, y, width_, height_);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
  long differ = 0;
  for (int row = 0; row < height_; ++row) {
    const std::uint32_t* wanted = raw_.data() + static_cast<std::size_t>(row) * width_;
    if (xi.direct() && std::memcmp(xi.Row(row), wanted, row_bytes) == 0) continue;
    for (int col = 0; col < width_; ++col) differ += xi.At(col, row) != wanted[col];
  }
  return differ;
}

void WritePpm(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (toolkit::Color c : image.pixels)
    out << static_cast<char>(toolkit::Red(c)) << static_cast<char>(toolkit::Green(c))
        << static_cast<char>(toolkit::Blue(c));
}

long Differences(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

}  // namespace xtest
