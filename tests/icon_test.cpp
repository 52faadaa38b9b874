// The installed icons against the images the program carries: every size is
// one of them blown up by a whole factor, pixel for pixel, so nothing blurs.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "resources/icon.h"
#include "window/form1.h"

namespace {

// Decodes PNG files into 0xAARRGGBB pixels and compares them with the images from
// resources::AppIcon(). One suite is told which image and factor to expect; the other gets only a
// tile's name and size and searches for an image and factor that reproduce it. A file that can't
// be read or has the wrong format comes back with width and height 0, so the size assertions at
// the head of each test stop it before any pixel is indexed.
struct Png {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // rows top down
};

Png Read(const std::string& path) {
  Png out;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, and so does the png_error call for a wrong format
  // below. The result is then a fresh empty Png, not the partly filled one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Png{};
  }
  png_init_io(png, f.get());
  png_read_info(png, info);
  out.width = static_cast<int>(png_get_image_width(png, info));
  out.height = static_cast<int>(png_get_image_height(png, info));
  // The row buffer and the loop below count on four bytes a pixel, so any other format is refused
  // before a row is read.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8)
    png_error(png, "not 8-bit RGBA");
  std::vector<png_byte> row(static_cast<std::size_t>(out.width) * 4);
  for (int y = 0; y < out.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (int x = 0; x < out.width; ++x) {
      const png_byte* p = &row[static_cast<std::size_t>(x) * 4];
      // The file's byte order is R, G, B, A: 10 20 30 FF in hex becomes 0xFF102030.
      out.argb.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                         std::uint32_t{p[1]} << 8 | p[2]);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

struct Size {
  int size;
  int source;  // the image it is made from
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.size << " from " << s.source; }

class InstalledIcon : public ::testing::TestWithParam<Size> {};

TEST_P(InstalledIcon, IsItsSourceImageBlownUpByAWholeFactor) {
  const auto [size, source] = GetParam();
  const toolkit::IconImage* image = nullptr;
  // Images are told apart by width alone; a source size that none of them has leaves the pointer
  // null.
  for (const auto& candidate : resources::AppIcon())
    if (candidate.width == source) image = &candidate;
  ASSERT_NE(image, nullptr);
  const Png png =
      Read(std::string(LORVENTI_ICON_DIR) + "/lorventi-" + std::to_string(size) + ".png");
  ASSERT_EQ(png.width, size);
  ASSERT_EQ(png.height, size);
  // Whole division maps each block of factor by factor pixels to one source pixel. For 192 from 32
  // the factor is 6, so x = 100, y = 50 reads source pixel 16, 8.
  const int factor = size / source;
  long wrong = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const std::uint32_t want =
          image->argb[static_cast<std::size_t>(y / factor) * image->width + x / factor];
      // Fully transparent pixels have no colour worth comparing.
      const std::uint32_t seen = png.argb[static_cast<std::size_t>(y) * size + x];
      // Where the source is transparent only the alpha is compared; elsewhere all four channels
      // must be equal.
      if ((want >> 24) == 0 ? (seen >> 24) != 0 : seen != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "pixels of the " << size << " pixel icon differ";
}

// The size alone names each case, and googletest wants names unique within an instantiation, so a
// size can be listed only once here.
INSTANTIATE_TEST_SUITE_P(Hicolor, InstalledIcon,
                         ::testing::Values(Size{16, 16}, Size{32, 32}, Size{48, 16}, Size{64, 32},
                                           Size{128, 32}, Size{256, 32}),
                         [](const auto& info) { return std::to_string(info.param.size); });

// The plain sizes a web app's manifest names.
INSTANTIATE_TEST_SUITE_P(WebApp, InstalledIcon, ::testing::Values(Size{192, 32}, Size{512, 32}),
                         [](const auto& info) { return std::to_string(info.param.size); });

struct Tile {
  const char* name;
  int size;
};
void PrintTo(const Tile& t, std::ostream* os) { *os << t.name; }

class AppTile : public ::testing::TestWithParam<Tile> {};

// A launcher may crop the tile to any shape that holds the safe circle (40 %
// of the side about the centre): all of the picture must be inside it, on the
// form's own colour, and still crisp.
TEST_P(AppTile, IsThePictureBlownUpInsideTheSafeCircleOnTheFormsColour) {
  const auto [name, size] = GetParam();
  const Png png = Read(std::string(LORVENTI_ICON_DIR) + "/" + name);
  ASSERT_EQ(png.width, size);
  ASSERT_EQ(png.height, size);
  const toolkit::Color back = window::Form1::Settings().back_color;
  const std::uint32_t background = 0xFF000000u | std::uint32_t{toolkit::Red(back)} << 16 |
                                   std::uint32_t{toolkit::Green(back)} << 8 | toolkit::Blue(back);
  // There is no bounds check, so callers keep x and y inside the tile.
  const auto at = [&png](int x, int y) {
    return png.argb[static_cast<std::size_t>(y) * png.width + x];
  };
  EXPECT_EQ(at(0, 0), background);
  long transparent = 0, outside = 0;
  const double radius = 0.4 * size, centre = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      if ((at(x, y) >> 24) != 0xFF) ++transparent;
      // Distances are taken from pixel centres, which makes the test symmetric: in a 512 tile the
      // first and last columns lie at -255.5 and +255.5, against a radius of 204.8.
      const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
      if (at(x, y) != background && dx * dx + dy * dy > radius * radius) ++outside;
    }
  EXPECT_EQ(transparent, 0) << "a tile is opaque";
  EXPECT_EQ(outside, 0) << "pixels of the picture lie outside the safe circle";

  // Which image, blown up by which whole factor and centred, it is.
  int found = 0;
  // The first image and factor that reproduce the whole tile win; once found is set, the inner
  // loop no longer runs for later images.
  for (const auto& image : resources::AppIcon())
    for (int factor = 1; factor * image.width <= size && found == 0; ++factor) {
      // A 32 pixel image at factor 9, for example, covers 288 pixels of a 512 tile and starts at
      // 112.
      const int offset = (size - image.width * factor) / 2;
      bool same = true;
      for (int y = 0; y < size && same; ++y)
        for (int x = 0; x < size && same; ++x) {
          const int ix = (x - offset) / factor, iy = (y - offset) / factor;
          // The comparisons with offset are needed because division rounds towards zero: just left
          // of the picture, -1 / 9 gives 0, which would pass for the first column.
          const bool in = x >= offset && y >= offset && ix < image.width && iy < image.height;
          const std::uint32_t source =
              in ? image.argb[static_cast<std::size_t>(iy) * image.width + ix] : 0;
          // Transparent source pixels must show the form's colour, since the tile itself is
          // opaque.
          same = at(x, y) == ((source >> 24) == 0 ? background : source);
        }
      if (same) found = image.width * factor;
    }
  // found stays 0 when nothing matched, so this also fails for a blurred or off-centre picture. A
  // 512 tile needs a picture at least 256 wide.
  EXPECT_GE(found, size / 2) << "the tile is no large, whole-factor blow-up of an image";
}

INSTANTIATE_TEST_SUITE_P(WebApp, AppTile,
                         ::testing::Values(Tile{"lorventi-maskable-512.png", 512},
                                           Tile{"lorventi-touch-180.png", 180}),
                         [](const auto& info) { return std::to_string(info.param.size); });

}  // namespace
