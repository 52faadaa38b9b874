// What the shell does to a program's window from outside (the taskbar, the
// window keys): usage lorventi-shell minimize|restore|maximize|close [AT],
// AT being the moment to do it, in milliseconds since 1970 (the start of a
// wine process takes longer than a test may wait between two ticks).
// Exits 0 once the command is posted, 1 if there is no form to post it to.
#include <windows.h>

#include <cwchar>

namespace {

long long NowMs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000LL) / 10000;  // 100 ns ticks since 1601
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 2;
  const wchar_t* command = argv[1];
  WPARAM sc = 0;
  if (!std::wcscmp(command, L"minimize")) sc = SC_MINIMIZE;
  if (!std::wcscmp(command, L"restore")) sc = SC_RESTORE;
  if (!std::wcscmp(command, L"maximize")) sc = SC_MAXIMIZE;
  const bool close = !std::wcscmp(command, L"close");
  if (!sc && !close) return 2;
  HWND form = nullptr;
  for (int i = 0; i < 100 && !form; ++i) {
    form = FindWindowW(L"LorventiForm", nullptr);
    if (!form) Sleep(50);
  }
  if (!form) return 1;
  if (argc == 3) {
    const long long wait = std::wcstoll(argv[2], nullptr, 10) - NowMs();
    if (wait > 0) Sleep(static_cast<DWORD>(wait));
  }
  const BOOL posted =
      close ? PostMessageW(form, WM_CLOSE, 0, 0) : PostMessageW(form, WM_SYSCOMMAND, sc, 0);
  return posted ? 0 : 1;
}
