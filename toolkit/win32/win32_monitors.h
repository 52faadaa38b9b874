// The desktop's monitors and their dots per inch: the monitor a window is
// on, what a maximised form covers, every monitor for the screen saver, and
// the twips a pixel is at the window's dpi.
#pragma once

#include <windows.h>

#include <vector>

#include "toolkit/win32/win32_geometry.h"

namespace toolkit::win32 {

inline Box ToBox(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Twips in one of the window's pixels: per its monitor's dpi.
double TwipsPerPixelOf(HWND window);
double TwipsPerPixelAt(UINT dpi);

// The rectangle of the monitor the window is on (the primary if none).
RECT MonitorRect(HWND window);

// WM_GETMINMAXINFO's answer: maximised, the window covers its monitor.
void CoverMonitorWhenMaximized(HWND window, MINMAXINFO& info);

// The desktop's monitors, in virtual-screen pixels, the primary first.
std::vector<RECT> Monitors();

}  // namespace toolkit::win32
