// What a Windows screen saver needs beyond a form: a form on every monitor
// of the desktop, and a box to say something in.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "toolkit/toolkit.h"

namespace toolkit::win32 {

using MakeEvents = std::function<std::unique_ptr<FormEvents>(Form& form)>;

// One form on each monitor of the desktop, each covering its monitor, above
// every other window and with no pointer over it, each with the events
// make_events gives it, all running at once. The first form to be unloaded
// ends the program at once with the status its Show returned.
[[noreturn]] void ShowOnEveryMonitor(const FormSettings& settings, const MakeEvents& make_events);

// A message box with the caption and text (UTF-8) and one OK button; returns
// once it is closed.
void ShowMessage(std::string_view caption, std::string_view text);

}  // namespace toolkit::win32
