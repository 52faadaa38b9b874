// What the X11 forms share: the errors that end the program, colours as
// pixel values, and the screen's twips per pixel.
#pragma once

#include <X11/Xlib.h>

#include <csignal>
#include <map>
#include <string>

#include "toolkit/toolkit.h"

namespace toolkit::x11 {

// Xlib's handlers: a lost connection and a protocol error each end the
// program with one line.
int OnIoError(Display* display);
int OnProtocolError(Display* display, XErrorEvent* error);
// A window drawn in that another program owns, and its name for messages:
// an error on it means it has gone, and says so; but once *ending is set (we
// were told to end), the program just ends, with 0.
void SetHostedWindow(Window window, const std::string& name,
                     const volatile std::sig_atomic_t* ending);
// That window has gone: one line and 1 (or 0, once told to end).
[[noreturn]] void HostedWindowGone();

// The pixel value of a colour in a visual; other than true and direct colour
// visuals need a colour cell, and the few colours we use are kept in cells.
unsigned long PixelFor(Display* display, Visual* visual, Colormap colormap,
                       std::map<Color, unsigned long>& cells, Color color);

// From Xft.dpi where it is a number a screen could have, else 96 dpi.
double TwipsPerPixel(Display* display);

}  // namespace toolkit::x11
