// The Linux saver's command line, as xscreensaver and xsecurelock run their
// hacks: where it draws, or an error to report.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/platform.h"

namespace saver {

struct X11Args {
  toolkit::Host host;  // kOwnWindow: full screen, ended by any input
  std::string error;   // not empty: the one line to report, and exit 1
};

// args[0] is the program's name. xscreensaver_window is the value of
// XSCREENSAVER_WINDOW, if it is set. The window named on the command line
// comes first, then the daemon's window, then the root; with none of them
// the saver has a window of its own.
X11Args ParseX11Args(std::span<const std::string> args,
                     std::optional<std::string_view> xscreensaver_window);

// An X window id in hex (0x...) or decimal, as the daemons write them;
// nothing for anything else, 0, or a number wider than an id's 32 bits.
std::optional<std::uint32_t> ParseWindowId(std::string_view text);

}  // namespace saver
