// The monitors as the system tells them, and the dots per inch it draws a
// window at.
#include "toolkit/win32/win32_monitors.h"

#include "toolkit/toolkit.h"
#include "toolkit/win32/win32_failure.h"

namespace toolkit::win32 {
namespace {

// Dots per inch of the monitor a window is on. GetDpiForWindow is Windows 10
// 1607 and later; before it, the system dpi.
UINT DpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (get_dpi && window) {
    if (const UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kNormalDpi);
}

}  // namespace

double TwipsPerPixelAt(UINT dpi) { return kTwipsPerInch / dpi; }

double TwipsPerPixelOf(HWND window) { return TwipsPerPixelAt(DpiOf(window)); }

RECT MonitorRect(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  Check(GetMonitorInfoW(monitor, &info), L"GetMonitorInfo");
  return info.rcMonitor;
}

void CoverMonitorWhenMaximized(HWND window, MINMAXINFO& info) {
  // NOTE: per the WM_GETMINMAXINFO docs these describe the primary monitor;
  // the system carries them over to the window's own.
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO m{};
  m.cbSize = sizeof m;
  if (!GetMonitorInfoW(monitor, &m)) return;
  const Corner corner = MaximizedCorner(ToBox(m.rcMonitor), ToBox(m.rcWork));
  info.ptMaxPosition = {corner.x, corner.y};
  info.ptMaxSize = {m.rcMonitor.right - m.rcMonitor.left, m.rcMonitor.bottom - m.rcMonitor.top};
}

std::vector<RECT> Monitors() {
  std::vector<RECT> found;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return TRUE;
        auto& monitors = *reinterpret_cast<std::vector<RECT>*>(list);
        // The primary first.
        if (info.dwFlags & MONITORINFOF_PRIMARY)
          monitors.insert(monitors.begin(), info.rcMonitor);
        else
          monitors.push_back(info.rcMonitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (found.empty())
    found.push_back({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  return found;
}

}  // namespace toolkit::win32
