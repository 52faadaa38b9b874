// What the backend's other parts (the screen saver's monitors) ask of its
// form, beyond the toolkit's interface.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/toolkit.h"

namespace toolkit::win32 {

// UTF-8 as the wide text Windows takes.
std::wstring Widen(std::string_view utf8);

// Windows' wide text as UTF-8.
std::string Narrow(std::wstring_view wide);

// The desktop's monitors, in virtual-screen pixels, the primary first.
std::vector<RECT> Monitors();

// A form covering that monitor, above every other window, showing no
// pointer; only the one that takes the activation gets the keyboard. Its
// Unload ends its loop at once and leaves its window to the process's end.
std::unique_ptr<Form> CreateCoverForm(const FormSettings& settings, const RECT& monitor,
                                      bool activate);

}  // namespace toolkit::win32
