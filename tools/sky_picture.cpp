// A developer tool: renders a sky through the in-memory backend, exactly as
// the program draws it for a screen of that size, into a PNG.
// usage: sky-picture WIDTH HEIGHT PASS OUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "toolkit/memory/memory_toolkit.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sky-picture WIDTH HEIGHT PASS OUT.png\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), pass = std::atoi(argv[3]);
  if (width < 8 || height < 8 || pass < 1) {
    std::fprintf(stderr, "sky-picture: needs a screen of at least 8 by 8 and a pass from 1\n");
    return 2;
  }
  toolkit::memory::Form form(window::Form1::Settings(), {width, height, 15});
  form.Picture().set_logging(false);
  window::Form1 form1(form);
  form.StopAt(2000LL * pass);
  form.Show(form1);
  const auto& picture = form.Picture();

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
  const int w = picture.InnerWidth(), h = picture.InnerHeight();
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const toolkit::Color c = picture.PixelAt(x, y);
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
