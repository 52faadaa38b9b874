// What the shell does to a program's window from outside (the taskbar, the
// window keys): usage lorventi-shell minimize|restore|maximize|close.
// Exits 0 once the command is posted, 1 if there is no form to post it to.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HWND form = nullptr;
  for (int i = 0; i < 100 && !form; ++i) {
    form = FindWindowW(L"LorventiForm", nullptr);
    if (!form) Sleep(50);
  }
  if (!form) return 1;
  const wchar_t* command = argv[1];
  if (!std::wcscmp(command, L"close")) return PostMessageW(form, WM_CLOSE, 0, 0) ? 0 : 1;
  WPARAM sc = 0;
  if (!std::wcscmp(command, L"minimize")) sc = SC_MINIMIZE;
  if (!std::wcscmp(command, L"restore")) sc = SC_RESTORE;
  if (!std::wcscmp(command, L"maximize")) sc = SC_MAXIMIZE;
  if (!sc) return 2;
  return PostMessageW(form, WM_SYSCOMMAND, sc, 0) ? 0 : 1;
}
