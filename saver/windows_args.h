// The screen saver's command line on Windows, as the system passes it: /s to
// run over the screen, /p HWND (or /p:HWND) to draw in the preview window the
// settings dialog owns, /c (or /c:HWND) for its settings, none when the file
// is opened. Either slash or dash, either case.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace saver {

struct WindowsCommand {
  enum class Mode {
    kScreenSaver,  // /s
    kPreview,      // /p HWND
    kSettings,     // /c, and no argument at all
    kUnknown,      // anything else, or /p without a window
  };
  Mode mode = Mode::kSettings;
  std::uint64_t window = 0;  // kPreview: the parent window's handle
};

// args[0] is the program's name.
WindowsCommand ParseWindowsArgs(std::span<const std::string> args);

}  // namespace saver
