// The screen saver's peers on Windows, for the tests under wine: what the
// Screen Saver settings dialog does with a .scr, and a person at its box.
//   lorventi-saver-host preview SCR FORM W H
//     makes a window with a W by H client area, as the dialog's little
//     monitor, runs SCR with its handle (FORM "space": /p HWND, "colon":
//     /p:HWND, "upper": /P HWND), waits for SCR's child in it, says
//     "child W H", closes the window and says "ended STATUS" once SCR has
//     ended (or "running" if it has not within 30 s).
//   lorventi-saver-host box SCR [ARG]
//     runs SCR [ARG], waits for a message box of its process, says
//     "box CAPTION|TEXT", presses its OK and says "ended STATUS".
//   lorventi-saver-host activate
//     shows a window of its own and makes it the active one, as another
//     program a person turns to; it stays 30 s.
// Everything is said on standard error, one line each, in UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "toolkit/win32/win32_utf16.h"

namespace {

constexpr DWORD kPatience = 30000;  // ms, for anything to appear or end

void Say(const std::wstring& line) {
  std::fprintf(stderr, "%s\n", toolkit::win32::Narrow(line).c_str());
  std::fflush(stderr);
}

PROCESS_INFORMATION Start(const std::wstring& scr, const std::wstring& args) {
  std::wstring line = L"\"" + scr + L"\"" + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    Say(L"cannot start " + line);
    ExitProcess(3);
  }
  return process;
}

void SayEnd(HANDLE process) {
  if (WaitForSingleObject(process, kPatience) != WAIT_OBJECT_0) {
    Say(L"running");
    TerminateProcess(process, 9);
    return;
  }
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  Say(L"ended " + std::to_wstring(status));
}

// --- preview ---

struct Preview {
  DWORD pid = 0;
  HWND child = nullptr;
};
Preview preview;

BOOL CALLBACK FindChild(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != preview.pid || GetParent(window) == nullptr) return TRUE;
  preview.child = window;
  return FALSE;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER) {
    // The child's creation is a message this window answers: it is looked
    // for between them.
    if (!preview.child) EnumChildWindows(window, FindChild, 0);
    if (preview.child && GetParent(preview.child) == window) {
      KillTimer(window, 1);
      RECT r;
      GetWindowRect(preview.child, &r);
      Say(L"child " + std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
      DestroyWindow(window);
    }
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

int RunPreview(const std::wstring& scr, const std::wstring& form, int width, int height) {
  WNDCLASSW host{};
  host.lpfnWndProc = HostProc;
  host.hInstance = GetModuleHandleW(nullptr);
  host.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  host.lpszClassName = L"LorventiPreviewHost";
  RegisterClassW(&host);
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window =
      CreateWindowW(L"LorventiPreviewHost", L"Preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                    r.right - r.left, r.bottom - r.top, nullptr, nullptr, host.hInstance, nullptr);
  const std::wstring handle = std::to_wstring(reinterpret_cast<std::uintptr_t>(window));
  const std::wstring args = form == L"colon"   ? L"/p:" + handle
                            : form == L"upper" ? L"/P " + handle
                                               : L"/p " + handle;
  const PROCESS_INFORMATION process = Start(scr, args);
  preview.pid = process.dwProcessId;
  SetTimer(window, 1, 20, nullptr);
  const DWORD started = GetTickCount();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    DispatchMessageW(&message);
    if (!preview.child && GetTickCount() - started > kPatience) {
      Say(L"no child");
      DestroyWindow(window);
    }
  }
  SayEnd(process.hProcess);
  return 0;
}

// --- box ---

struct Box {
  DWORD pid = 0;
  HWND box = nullptr;
  std::wstring text;
};
Box box;

BOOL CALLBACK FindBox(HWND window, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[64];
  if (pid == box.pid && IsWindowVisible(window) && GetClassNameW(window, name, 64) &&
      std::wcscmp(name, L"#32770") == 0) {
    box.box = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindText(HWND window, LPARAM) {
  wchar_t name[64], text[512];
  if (GetClassNameW(window, name, 64) && _wcsicmp(name, L"Static") == 0 &&
      GetWindowTextW(window, text, 512) > 0) {
    box.text = text;
    return FALSE;
  }
  return TRUE;
}

int RunBox(const std::wstring& scr, const std::wstring& args) {
  const PROCESS_INFORMATION process = Start(scr, args);
  box.pid = process.dwProcessId;
  const DWORD started = GetTickCount();
  // The box is another process's: looked for every 20 ms until it shows.
  while (!box.box && GetTickCount() - started < kPatience) {
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
    EnumWindows(FindBox, 0);
  }
  if (!box.box) {
    Say(L"no box");
  } else {
    wchar_t caption[256] = L"";
    GetWindowTextW(box.box, caption, 256);
    EnumChildWindows(box.box, FindText, 0);
    Say(L"box " + std::wstring(caption) + L"|" + box.text);
    PostMessageW(box.box, WM_COMMAND, IDOK, 0);
  }
  SayEnd(process.hProcess);
  return 0;
}

int RunActivate() {
  WNDCLASSW other{};
  other.lpfnWndProc = DefWindowProcW;
  other.hInstance = GetModuleHandleW(nullptr);
  other.lpszClassName = L"LorventiOtherProgram";
  RegisterClassW(&other);
  HWND window = CreateWindowW(L"LorventiOtherProgram", L"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              10, 10, 200, 100, nullptr, nullptr, other.hInstance, nullptr);
  SetForegroundWindow(window);
  SetTimer(nullptr, 0, kPatience, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER)
    DispatchMessageW(&message);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stderr), _O_BINARY);  // lines end in \n alone
  if (argc == 6 && !std::wcscmp(argv[1], L"preview"))
    return RunPreview(argv[2], argv[3], _wtoi(argv[4]), _wtoi(argv[5]));
  if ((argc == 3 || argc == 4) && !std::wcscmp(argv[1], L"box"))
    return RunBox(argv[2], argc == 4 ? argv[3] : L"");
  if (argc == 2 && !std::wcscmp(argv[1], L"activate")) return RunActivate();
  return 2;
}
