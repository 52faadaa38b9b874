// The screen saver's command line on Windows.
#include "saver/windows_args.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace saver {
namespace {

// A window handle as the system writes it: a decimal number, not 0.
std::optional<std::uint64_t> Handle(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || at != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

WindowsCommand ParseWindowsArgs(std::span<const std::string> args) {
  using Mode = WindowsCommand::Mode;
  if (args.size() < 2) return {Mode::kSettings};
  const std::string_view first = args[1];
  if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return {Mode::kUnknown};
  // The letter, then nothing, or ":" and a window handle.
  const char letter = first[1] | 0x20;  // lower case
  std::string_view rest = first.substr(2);
  if (!rest.empty() && rest[0] != ':') return {Mode::kUnknown};
  if (!rest.empty()) rest.remove_prefix(1);
  switch (letter) {
    case 's':
      return {Mode::kScreenSaver};
    case 'c':
      // /c:HWND names the dialog the settings would belong to: there are
      // none, whatever it names.
      return {Mode::kSettings};
    case 'p': {
      if (rest.empty() && args.size() > 2) rest = args[2];
      if (const auto handle = Handle(rest)) return {Mode::kPreview, *handle};
      return {Mode::kUnknown};
    }
    default:
      return {Mode::kUnknown};
  }
}

}  // namespace saver
