// The Windows executable, seen from outside: what it imports, its icon, and
// its version record decoded from the bytes of the resource.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/icon.h"

namespace {

std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

const std::string kExe = LORVENTI_WIN32_EXE;

// The DLLs a GUI program imports; nothing if it is not one.
std::set<std::string> GuiImports(const std::string& path) {
  const std::string dump = Output("x86_64-w64-mingw32-objdump -p '" + path + "'");
  std::set<std::string> dlls;
  if (dump.find("(Windows GUI)") == std::string::npos) return dlls;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);)
    if (auto at = line.find("DLL Name: "); at != std::string::npos)
      dlls.insert(line.substr(at + 10));
  return dlls;
}

TEST(Exe, IsAGuiProgramImportingOnlyWindowsOwnDlls) {
  EXPECT_EQ(GuiImports(kExe),
            (std::set<std::string>{"GDI32.dll", "KERNEL32.dll", "USER32.dll", "msvcrt.dll"}));
}

TEST(Scr, IsAGuiProgramWithTheProgramsIconAndVersionRecordImportingOnlyWindowsOwnDlls) {
  // SHELL32 splits its command line.
  EXPECT_EQ(GuiImports(LORVENTI_WIN32_SCR),
            (std::set<std::string>{"GDI32.dll", "KERNEL32.dll", "SHELL32.dll", "USER32.dll",
                                   "msvcrt.dll"}));
  // The icon group, its images and the version record: byte for byte.
  for (const char* type : {"14", "3", "16"}) {
    const auto resource = [&](const std::string& path) {
      return Output("wrestool -x --raw --type=" + std::string(type) + " '" + path + "'");
    };
    const std::string program = resource(kExe);
    EXPECT_FALSE(program.empty()) << "type " << type;
    EXPECT_EQ(resource(LORVENTI_WIN32_SCR), program) << "type " << type;
  }
}

TEST(Exe, CarriesTheIconAt32And16PixelsIn16Colours) {
  const std::string dir = Output("mktemp -d | tr -d '\\n'");
  Output("wrestool -x --type=14 -o '" + dir + "' '" + kExe + "'");
  const std::string list = Output("icotool -l '" + dir + "'/*.ico");
  Output("rm -rf '" + dir + "'");
  EXPECT_NE(list.find("--width=32 --height=32 --bit-depth=4 --palette-size=16"), std::string::npos)
      << list;
  EXPECT_NE(list.find("--width=16 --height=16 --bit-depth=4 --palette-size=16"), std::string::npos)
      << list;
  std::size_t images = 0;
  for (std::size_t at = 0; (at = list.find("--icon", at)) != std::string::npos; ++at) ++images;
  EXPECT_EQ(images, 2u);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b.at(at + i));
  return v;
}

// The palette of 4-bit icons and bitmaps in its standard order, 0x00RRGGBB:
// black, maroon, green, olive, navy, purple, teal, silver, grey, red, lime,
// yellow, blue, fuchsia, aqua, white.
constexpr std::uint32_t kStandardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Each image of the icon the executable carries, decoded the way Windows
// reads it: the colour by its palette, transparency from the mask.
struct IcoImage {
  int width, height, bits;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint32_t> argb;     // rows top down
};

std::vector<IcoImage> IconOfExe() {
  const std::string dir = Output("mktemp -d | tr -d '\\n'");
  Output("wrestool -x --type=14 -o '" + dir + "' '" + kExe + "'");
  const std::string ico = Bytes(Output("ls '" + dir + "'/*.ico | head -1 | tr -d '\\n'"));
  Output("rm -rf '" + dir + "'");
  std::vector<IcoImage> images;
  const std::uint32_t count = Le(ico, 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::size_t dib = Le(ico, entry + 12, 4);
    IcoImage img{static_cast<int>(Le(ico, dib + 4, 4)),
                 static_cast<int>(Le(ico, dib + 8, 4)) / 2,
                 static_cast<int>(Le(ico, dib + 14, 2)),
                 {},
                 {}};
    const std::uint32_t colours = Le(ico, dib + 32, 4) ? Le(ico, dib + 32, 4) : 1u << img.bits;
    std::size_t at = dib + Le(ico, dib, 4);
    for (std::uint32_t c = 0; c < colours; ++c, at += 4) img.palette.push_back(Le(ico, at, 3));
    if (img.bits != 4) {
      images.push_back(img);
      continue;
    }
    const std::size_t xor_stride = (img.width * 4 + 31) / 32 * 4;
    const std::size_t and_stride = (img.width + 31) / 32 * 4;
    const std::size_t mask = at + xor_stride * img.height;
    img.argb.resize(static_cast<std::size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
      const int row = img.height - 1 - y;  // bottom up
      for (int x = 0; x < img.width; ++x) {
        const auto byte = static_cast<std::uint8_t>(ico.at(at + row * xor_stride + x / 2));
        const unsigned index = x % 2 == 0 ? byte >> 4 : byte & 15;
        const bool clear =
            static_cast<std::uint8_t>(ico.at(mask + row * and_stride + x / 8)) & (0x80 >> (x % 8));
        img.argb[static_cast<std::size_t>(y) * img.width + x] =
            clear ? 0 : 0xFF000000u | img.palette.at(index);
      }
    }
    images.push_back(img);
  }
  return images;
}

TEST(Exe, IconImagesCarryTheStandardPaletteInItsOrder) {
  const auto images = IconOfExe();
  ASSERT_EQ(images.size(), 2u);
  for (const IcoImage& img : images) {
    SCOPED_TRACE(std::to_string(img.width) + " pixels");
    EXPECT_EQ(img.bits, 4);
    EXPECT_EQ(img.palette,
              std::vector<std::uint32_t>(std::begin(kStandardPalette), std::end(kStandardPalette)));
  }
}

TEST(Exe, IconShowsTheSamePixelsAsTheIconTheOtherBuildsCarry) {
  // Decoded through its own palette, each image is the icon the X11 build
  // sets as _NET_WM_ICON and installs as PNGs: icon.txt's colours, by colour.
  for (const IcoImage& img : IconOfExe()) {
    SCOPED_TRACE(std::to_string(img.width) + " pixels");
    const auto icon = resources::AppIcon();
    const auto want = std::find_if(icon.begin(), icon.end(), [&](const auto& i) {
      return i.width == img.width && i.height == img.height;
    });
    ASSERT_NE(want, icon.end());
    EXPECT_EQ(img.argb, std::vector<std::uint32_t>(want->argb.begin(), want->argb.end()));
  }
}

TEST(Exe, OnlyTheTestsBuildHasTheFaultHook) {
  // The hook's variable, as the wide string the test build looks up.
  std::string name;
  for (char c : std::string("LORVENTI_FAULT")) name += std::string{c, '\0'};
  EXPECT_EQ(Bytes(kExe).find(name), std::string::npos);
  EXPECT_NE(Bytes(LORVENTI_WIN32_FAULTS).find(name), std::string::npos);
}

// One block of a version resource: length, value length, type, key, value,
// children, each 32-bit aligned.
struct Block {
  std::u16string key;
  std::vector<std::uint8_t> value;  // raw bytes
  std::u16string text;              // the value, for a text block
  std::vector<Block> children;
};

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& v, std::size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) |
         (static_cast<std::uint32_t>(v[at + 3]) << 24);
}
std::size_t Align(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

Block Parse(const std::string& b, std::size_t at) {
  const std::size_t end = at + U16(b, at);
  const std::uint16_t value_length = U16(b, at + 2), type = U16(b, at + 4);
  Block block;
  std::size_t p = at + 6;
  for (; U16(b, p) != 0; p += 2) block.key.push_back(static_cast<char16_t>(U16(b, p)));
  p = Align(p + 2);
  const std::size_t value_bytes = type == 1 ? value_length * 2u : value_length;
  for (std::size_t i = 0; i < value_bytes && p + i < end; ++i)
    block.value.push_back(static_cast<std::uint8_t>(b[p + i]));
  if (type == 1)
    for (std::size_t i = 0; i + 1 < block.value.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(block.value[i] | (block.value[i + 1] << 8));
      if (c) block.text.push_back(c);
    }
  p = Align(p + value_bytes);
  while (p + 6 <= end) {
    block.children.push_back(Parse(b, p));
    p = Align(p + U16(b, p));
  }
  return block;
}

TEST(Exe, VersionRecordIsAsSpecified) {
  const std::string raw = Output("wrestool -x --raw --type=16 '" + kExe + "'");
  ASSERT_GT(raw.size(), 100u);
  const Block root = Parse(raw, 0);
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u);
  const auto& f = root.value;
  EXPECT_EQ(U32(f, 0), 0xFEEF04BDu);
  // File and product version 1.0.0.3 as MS/LS pairs.
  EXPECT_EQ(U32(f, 8), 0x00010000u);
  EXPECT_EQ(U32(f, 12), 0x00000003u);
  EXPECT_EQ(U32(f, 16), 0x00010000u);
  EXPECT_EQ(U32(f, 20), 0x00000003u);
  EXPECT_EQ(U32(f, 32), 0x00000004u);  // VOS__WINDOWS32
  EXPECT_EQ(U32(f, 36), 0x00000001u);  // VFT_APP

  std::map<std::u16string, const Block*> top;
  for (const Block& c : root.children) top[c.key] = &c;
  ASSERT_TRUE(top.count(u"StringFileInfo"));
  ASSERT_EQ(top[u"StringFileInfo"]->children.size(), 1u);
  const Block& table = top[u"StringFileInfo"]->children[0];
  EXPECT_EQ(table.key, u"040904B0");
  std::map<std::u16string, std::u16string> strings;
  for (const Block& s : table.children) strings[s.key] = s.text;
  EXPECT_EQ(strings[u"FileVersion"], u"1.00.0003");
  EXPECT_EQ(strings[u"ProductVersion"], u"1.00.0003");
  EXPECT_EQ(strings[u"InternalName"], u"Лорвенти");
  EXPECT_EQ(strings[u"OriginalFilename"], u"Лорвенти");
  EXPECT_FALSE(strings[u"CompanyName"].empty());
  EXPECT_FALSE(strings[u"ProductName"].empty());

  ASSERT_TRUE(top.count(u"VarFileInfo"));
  ASSERT_EQ(top[u"VarFileInfo"]->children.size(), 1u);
  const Block& translation = top[u"VarFileInfo"]->children[0];
  EXPECT_EQ(translation.key, u"Translation");
  ASSERT_EQ(translation.value.size(), 4u);
  EXPECT_EQ(U32(translation.value, 0), 0x04B00409u);  // language 0x0409, code page 1200
}

// The setup programs, seen from outside in the same way: the program's icon
// (its images as the program carries them) and a version record of their
// version, this one's and the tests' build of the next (whose version the
// build overrides, so that a version written in the script would show).
struct SetupCase {
  const char* name;
  const char* setup;
  const char* version;
};
class SetupExe : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupExe, CarriesTheProgramsIconAndAVersionRecordOfItsVersion) {
  const std::string setup = GetParam().setup;
  const std::string dir = Output("mktemp -d | tr -d '\\n'");
  Output("wrestool -x --type=14 '" + setup + "' > '" + dir + "/setup.ico'");
  Output("wrestool -x --type=14 '" + kExe + "' > '" + dir + "/exe.ico'");
  const std::string images =
      Output("cd '" + dir + "' && icotool -x setup.ico && icotool -x exe.ico && " +
             "for f in setup*.png; do cmp -s \"$f\" \"exe${f#setup}\" || echo \"$f\"; done; " +
             "ls setup*.png | wc -l");
  Output("rm -rf '" + dir + "'");
  EXPECT_EQ(images, "2\n") << "the images that differ, and how many: " << images;

  const std::string raw = Output("wrestool -x --raw --type=16 '" + setup + "'");
  ASSERT_GT(raw.size(), 100u);
  const Block root = Parse(raw, 0);
  ASSERT_EQ(root.value.size(), 52u);
  // The version as MS/LS pairs.
  unsigned v[4] = {};
  ASSERT_EQ(std::sscanf(GetParam().version, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 4);
  EXPECT_EQ(U32(root.value, 8), v[0] << 16 | v[1]);
  EXPECT_EQ(U32(root.value, 12), v[2] << 16 | v[3]);
  std::map<std::u16string, std::u16string> strings;
  for (const Block& c : root.children)
    if (c.key == u"StringFileInfo")
      for (const Block& table : c.children)
        for (const Block& s : table.children) strings[s.key] = s.text;
  std::u16string version;
  for (const char* c = GetParam().version; *c; ++c) version.push_back(static_cast<char16_t>(*c));
  EXPECT_EQ(strings[u"FileVersion"], version);
  EXPECT_EQ(strings[u"ProductVersion"], version);
  EXPECT_EQ(strings[u"ProductName"], u"Lorventi");
  EXPECT_FALSE(strings[u"CompanyName"].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SetupExe,
    ::testing::Values(SetupCase{"This", LORVENTI_WIN32_SETUP, LORVENTI_VERSION},
                      SetupCase{"Next", LORVENTI_WIN32_SETUP_NEXT, LORVENTI_NEXT_VERSION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Setup, AsksForNoAdministrator) {
  // Its manifest: Windows runs it as the user who starts it, with no UAC
  // prompt.
  const std::string manifest = Output("wrestool -x --raw --type=24 '" LORVENTI_WIN32_SETUP "'");
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker")"), std::string::npos)
      << manifest;
}

}  // namespace
