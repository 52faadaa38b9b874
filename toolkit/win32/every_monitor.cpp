// The screen saver's monitors: one form a monitor, each on a thread of its
// own, so that every monitor draws its sky at the program's pace (a pass
// holds its thread until its last point), and a box.
#include "toolkit/win32/every_monitor.h"

#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/win32/win32_form.h"
#include "toolkit/win32/win32_monitors.h"
#include "toolkit/win32/win32_utf16.h"

namespace toolkit::win32 {
namespace {

struct Screen {
  const FormSettings* settings;
  const MakeEvents* make_events;
  RECT monitor;
  bool primary;
};

// Runs one monitor's form; the first to end takes the process with it (its
// windows and the other monitors' threads go with it).
[[noreturn]] void Run(const Screen& screen) {
  const auto form = CreateCoverForm(*screen.settings, screen.monitor, screen.primary);
  const auto events = (*screen.make_events)(*form);
  ExitProcess(static_cast<UINT>(form->Show(*events)));
}

DWORD WINAPI RunThread(void* screen) { Run(*static_cast<const Screen*>(screen)); }

}  // namespace

void ShowOnEveryMonitor(const FormSettings& settings, const MakeEvents& make_events) {
  std::vector<Screen> screens;
  for (const RECT& monitor : Monitors())
    screens.push_back({&settings, &make_events, monitor, screens.empty()});
  // The primary's form runs on this thread, and the others on their own;
  // they live until the process ends, so what they are given does too.
  for (std::size_t i = 1; i < screens.size(); ++i) {
    if (!CreateThread(nullptr, 0, RunThread, &screens[i], 0, nullptr)) {
      // A monitor left uncovered is better than no saver.
      continue;
    }
  }
  Run(screens.front());
}

void ShowMessage(std::string_view caption, std::string_view text) {
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace toolkit::win32
