// The Linux saver's command line.
#include "saver/x11_args.h"

#include <charconv>
#include <cstdint>

#include "toolkit/text.h"

namespace saver {

std::optional<std::uint32_t> ParseWindowId(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // from_chars takes no sign, no space and no prefix: exactly the digits.
  std::uint32_t id = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, id, base);
  if (text.empty() || error != std::errc() || stop != end || id == 0) return std::nullopt;
  return id;
}

X11Args ParseX11Args(std::span<const std::string> args,
                     std::optional<std::string_view> xscreensaver_window) {
  X11Args result;
  bool root = false;
  std::optional<std::uint32_t> window_id;
  std::string written;
  // NOTE: xscreensaver rewrites a hack's -root as --root, and hacks take
  // either form of every option; xsecurelock passes -root.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-root" || arg == "--root") {
      root = true;
    } else if (arg == "-window-id" || arg == "--window-id") {
      if (i + 1 == args.size()) {
        result.error = toolkit::Text("%s needs a window id", {arg});
        return result;
      }
      written = args[++i];
      window_id = ParseWindowId(written);
      if (!window_id) {
        result.error = toolkit::Text("not a window id: \"%s\"", {args[i]});
        return result;
      }
    } else {
      result.error = toolkit::Text(
          "unknown argument \"%s\" (it takes -root, -window-id ID, or none for a window of its "
          "own)",
          {arg});
      return result;
    }
  }
  if (!window_id && xscreensaver_window) {
    written = *xscreensaver_window;
    window_id = ParseWindowId(written);
    if (!window_id) {
      result.error =
          toolkit::Text("XSCREENSAVER_WINDOW is not a window id: \"%s\"", {*xscreensaver_window});
      return result;
    }
  }
  if (window_id) {
    result.host = {toolkit::Host::Kind::kForeignWindow, *window_id, written};
  } else if (root) {
    result.host = {toolkit::Host::Kind::kRoot, 0, ""};
  }
  return result;
}

}  // namespace saver
