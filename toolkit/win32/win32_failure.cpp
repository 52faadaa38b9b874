// The failure box: what a failed call says, in the system's words, over the
// forms it stopped first.
#include "toolkit/win32/win32_failure.h"

#include <string>

#include "toolkit/text.h"
#include "toolkit/win32/win32_form.h"
#include "toolkit/win32/win32_utf16.h"

namespace toolkit::win32 {

void CallFailed(const wchar_t* call) {
  const DWORD error = GetLastError();
  // The box runs a message loop of its own: no tick or click may start a
  // pass from inside it, or inside the pass that failed. The box is the
  // form's, so it shows above it and the form takes no input while it is up.
  static bool failed = false;
  if (failed) ExitProcess(1);  // failing again while the box is up: one box
  failed = true;
  const HWND owner = SilenceForms();
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The system's words are in the user's language already; the frame
  // round them is ours.
  const std::string reason = text ? Narrow(text) : Text("error %s", {std::to_string(error)});
  const std::wstring message = Widen(Text("%s failed: %s", {Narrow(call), reason}));
  if (text) LocalFree(text);
  MessageBoxW(owner, message.c_str(), L"Лорвенти", MB_OK | MB_ICONERROR);
  ExitProcess(1);
}

}  // namespace toolkit::win32
