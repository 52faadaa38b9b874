// What the backend's other parts (the failure box, the screen saver's
// monitors) ask of its forms, beyond the toolkit's interface.
#pragma once

#include <windows.h>

#include <memory>

#include "toolkit/toolkit.h"

namespace toolkit::win32 {

// A form covering that monitor, above every other window, showing no
// pointer; only the one that takes the activation gets the keyboard. Its
// Unload ends its loop at once and leaves its window to the process's end.
std::unique_ptr<Form> CreateCoverForm(const FormSettings& settings, const RECT& monitor,
                                      bool activate);

// Every form of this thread stops its timer and hears of no more events;
// the first one's window, for a box to belong to (null if there is none).
HWND SilenceForms();

}  // namespace toolkit::win32
