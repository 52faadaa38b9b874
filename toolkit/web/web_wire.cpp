// Writes the layout of wire.h for the scripts, at build time, as this
// compiler lays it out for the program:
//   web_wire PAGE_MODULE WORKER_PRE_JS
// PAGE_MODULE (site/wire.js) is an ES module for the page: the frame
// commands' opcodes, their sizes and where their fields are, in words.
// WORKER_PRE_JS goes before worker_pre.js: the news' size, the kinds and
// where each field is, in bytes.
#include <cstddef>
#include <cstdio>

#include "toolkit/web/wire.h"

namespace {

using toolkit::web_wire::FillCommand;
using toolkit::web_wire::News;
using toolkit::web_wire::PointCommand;

constexpr std::size_t Words(std::size_t bytes) { return bytes / sizeof(std::uint32_t); }

bool WritePage(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return false;
  std::fprintf(out,
               "// Written by the build from toolkit/web/wire.h: the frame commands the\n"
               "// program posts, in 32-bit words. Edit wire.h, not this.\n"
               "export const FILL = %u, POINT = %u;\n"
               "// Words a command takes.\n"
               "export const FILL_WORDS = %zu, POINT_WORDS = %zu;\n"
               "// Where a field is, in words from the command's start.\n"
               "export const X = %zu, Y = %zu;\n"
               "export const FILL_WIDTH = %zu, FILL_HEIGHT = %zu, FILL_RGBA = %zu, POINT_RGBA = "
               "%zu;\n",
               static_cast<unsigned>(toolkit::web_wire::kFill),
               static_cast<unsigned>(toolkit::web_wire::kPoint), Words(sizeof(FillCommand)),
               Words(sizeof(PointCommand)), Words(offsetof(FillCommand, x)),
               Words(offsetof(FillCommand, y)), Words(offsetof(FillCommand, width)),
               Words(offsetof(FillCommand, height)), Words(offsetof(FillCommand, rgba)),
               Words(offsetof(PointCommand, rgba)));
  return std::fclose(out) == 0;
}

bool WriteWorker(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) return false;
  std::fprintf(out,
               "// Written by the build from toolkit/web/wire.h: the program's News, in\n"
               "// bytes, for worker_pre.js. Edit wire.h, not this.\n"
               "var LORVENTI_NEWS = {\n"
               "  size: %zu, click: %d, viewport: %d, visibility: %d,\n"
               "  kind: %zu, button: %zu, shift: %zu, ctrl: %zu, alt: %zu, hidden: %zu,\n"
               "  cssWidth: %zu, cssHeight: %zu, ratio: %zu\n"
               "};\n",
               sizeof(News), News::kClick, News::kViewport, News::kVisibility, offsetof(News, kind),
               offsetof(News, button), offsetof(News, shift), offsetof(News, ctrl),
               offsetof(News, alt), offsetof(News, hidden), offsetof(News, css_width),
               offsetof(News, css_height), offsetof(News, ratio));
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_wire PAGE_MODULE WORKER_PRE_JS\n");
    return 2;
  }
  if (!WritePage(argv[1]) || !WriteWorker(argv[2])) {
    std::fprintf(stderr, "web_wire: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
