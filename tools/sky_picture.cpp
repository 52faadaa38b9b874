// A developer tool: renders a sky through the in-memory backend, exactly as
// the program draws it for a screen of that size, into a PNG: the drawing
// area, or with --framed the whole screen, the picture box's sunken frame
// round it. Pass 0 is the screen before the first tick.
// usage: sky-picture [--framed] [--twips-per-pixel=T] WIDTH HEIGHT PASS OUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "toolkit/memory/memory_toolkit.h"
#include "toolkit/sunken_frame.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  bool framed = false;
  double twips_per_pixel = toolkit::kTwipsPerNormalPixel;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string_view option = argv[first];
    if (option == "--framed") {
      framed = true;
    } else if (option.starts_with("--twips-per-pixel=")) {
      twips_per_pixel = std::atof(argv[first] + option.find('=') + 1);
    } else {
      break;
    }
  }
  if (argc - first != 4 || !(twips_per_pixel > 0)) {
    std::fprintf(stderr,
                 "usage: sky-picture [--framed] [--twips-per-pixel=T] WIDTH HEIGHT PASS OUT.png\n");
    return 2;
  }
  argv += first - 1;
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), pass = std::atoi(argv[3]);
  if (width < 8 || height < 8 || pass < 0) {
    std::fprintf(stderr, "sky-picture: needs a screen of at least 8 by 8 and a pass from 0\n");
    return 2;
  }
  toolkit::memory::Form form(window::Form1::Settings(), {width, height, twips_per_pixel});
  form.Picture().set_logging(false);
  window::Form1 form1(form);
  form.StopAt(2000LL * pass);
  form.Show(form1);
  const auto& picture = form.Picture();
  const int inner_w = picture.InnerWidth(), inner_h = picture.InnerHeight();
  const int border = framed ? toolkit::kSunkenFramePixels : 0;
  const int w = inner_w + 2 * border, h = inner_h + 2 * border;
  // The screen row by row: the frame's bands painted in their order, then
  // the drawing area inside them.
  std::vector<toolkit::Color> screen(static_cast<std::size_t>(w) * h);
  if (framed)
    for (const toolkit::FrameBand& band : toolkit::SunkenFrame(w, h))
      for (int y = band.y; y < band.y + band.height; ++y)
        for (int x = band.x; x < band.x + band.width; ++x)
          screen[static_cast<std::size_t>(y) * w + x] = band.color;
  for (int y = 0; y < inner_h; ++y)
    for (int x = 0; x < inner_w; ++x)
      screen[static_cast<std::size_t>(y + border) * w + x + border] = picture.PixelAt(x, y);

  FILE* out = std::fopen(argv[4], "wb");
  if (!out) {
    std::perror(argv[4]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "sky-picture: libpng failed\n");
    return 1;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const toolkit::Color c = screen[static_cast<std::size_t>(y) * w + x];
      const std::size_t at = static_cast<std::size_t>(x) * 3;
      row[at] = toolkit::Red(c);
      row[at + 1] = toolkit::Green(c);
      row[at + 2] = toolkit::Blue(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0 ? 0 : 1;
}
