// The connection to the X server, opened in this one place for both X11
// forms, and the errors on it that end the program; the screen's twips per
// pixel; and the core protocol's limits on sizes and places.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>

#include "toolkit/toolkit.h"

namespace toolkit::x11 {

// The display DISPLAY names, with our error handlers set: a lost connection
// and a protocol error each end the program with one line. Without a
// display the program ends here, saying which it tried.
Display* OpenDisplay();

// Sends the requests and waits for their answers, with the errors they bring
// caught instead of ending the program (a window someone else owns may have
// gone): whether none came.
bool NoErrorIn(Display* display, const std::function<void()>& requests);

// A window drawn in that another program owns, and its name for messages:
// an error on it means it has gone, and says so; but once *ending is set (we
// were told to end), the program just ends, with 0.
void SetHostedWindow(Window window, const std::string& name,
                     const volatile std::sig_atomic_t* ending);
// That window has gone: one line and 1 (or 0, once told to end).
[[noreturn]] void HostedWindowGone();

// From Xft.dpi where it is a number a screen could have, else the normal
// dots per inch.
double TwipsPerPixel(Display* display);

// The core protocol carries window sizes in 16 bits unsigned and positions
// in 16 bits signed; Xlib cuts wider values down without a word. (X has no
// empty windows: the smallest is one pixel.)
inline int XSize(long pixels) { return static_cast<int>(std::clamp(pixels, 1l, 65535l)); }
inline int XPosition(long pixels) { return static_cast<int>(std::clamp(pixels, -32768l, 32767l)); }

}  // namespace toolkit::x11
