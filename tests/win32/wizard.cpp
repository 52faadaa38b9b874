// A person at the setup program's wizard, for the tests under wine.
//   lorventi-wizard finish SETUP
//     runs SETUP, presses Next (I Agree, Install) on each page until the
//     last, says "run checked" or "run unchecked" for its Run box, leaves it
//     as it is, presses Finish, and then says "window CLASS IMAGE" for the
//     first top-level window that another process shows (IMAGE: the path of
//     that process's program), and closes it.
//   lorventi-wizard components SETUP
//     runs SETUP, presses Next until the components page, says "hscroll
//     shown" or "hscroll hidden" for its list, then points at each item of
//     the list in turn and says "description N TEXT" for the text the
//     description box shows then ("description N" if none), and cancels the
//     setup.
// Everything is said on standard error, one line each, in UTF-8. Exits 0 once
// done, 3 if something did not appear within 30 s.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "toolkit/win32/win32_utf16.h"

namespace {

constexpr DWORD kPatience = 30000;  // ms
// The NSIS wizard's controls (its resources, and MUI2's pages).
constexpr int kNext = 1, kCancel = 2, kLicence = 1000, kFolder = 1019, kTree = 1032,
              kDescription = 1043;

void Say(const std::wstring& line) {
  std::fprintf(stderr, "%s\n", toolkit::win32::Narrow(line).c_str());
  std::fflush(stderr);
}

[[noreturn]] void GiveUp(const std::wstring& what) {
  Say(L"no " + what);
  ExitProcess(3);
}

// Waits for a condition, looking again every 20 ms.
template <typename F>
bool WaitFor(F done, DWORD ms = kPatience) {
  const ULONGLONG until = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() > until) return false;
    Sleep(20);
  }
  return true;
}

struct Search {
  DWORD pid;         // the process, or 0 for any but these two
  DWORD not1, not2;  // with pid 0: processes to leave out
  HWND found = nullptr;
};

BOOL CALLBACK FindTop(HWND window, LPARAM l) {
  auto& s = *reinterpret_cast<Search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!IsWindowVisible(window)) return TRUE;
  if (s.pid ? pid == s.pid : (pid != s.not1 && pid != s.not2)) {
    s.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND TopOf(DWORD pid) {
  Search s{pid, 0, 0};
  EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring Text(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

// The page shown: the wizard's inner dialog (a new one each page).
HWND Page(HWND wizard) {
  for (HWND inner = FindWindowExW(wizard, nullptr, L"#32770", nullptr); inner;
       inner = FindWindowExW(wizard, inner, L"#32770", nullptr))
    if (IsWindowVisible(inner)) return inner;
  return nullptr;
}

// A check box shown on a page (the finish page's Run box, which has no
// fixed id).
BOOL CALLBACK FindCheckBox(HWND window, LPARAM l) {
  wchar_t name[32] = L"";
  GetClassNameW(window, name, 32);
  const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
  if (!_wcsicmp(name, L"Button") && IsWindowVisible(window) &&
      (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX)) {
    *reinterpret_cast<HWND*>(l) = window;
    return FALSE;
  }
  return TRUE;
}

HWND CheckBoxOf(HWND page) {
  HWND found = nullptr;
  EnumChildWindows(page, FindCheckBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Next on each page until one has the control wanted (0: a check box).
HWND NextUntil(HWND wizard, int control) {
  HWND pressed_on = nullptr;
  HWND found = nullptr;
  const bool ok = WaitFor([&] {
    HWND page = Page(wizard);
    if (!page) return false;
    HWND c = control ? GetDlgItem(page, control) : CheckBoxOf(page);
    if (c && IsWindowVisible(c)) {
      found = c;
      return true;
    }
    // Only on the pages known to come before (the licence, the folder, the
    // components), each once it has its control: the last page's Finish is
    // never pressed before its own controls are there.
    bool known = false;
    for (int id : {kLicence, kFolder, kTree})
      if (HWND k = GetDlgItem(page, id); k && IsWindowVisible(k)) known = true;
    HWND next = GetDlgItem(wizard, kNext);
    if (known && page != pressed_on && next && IsWindowEnabled(next)) {
      pressed_on = page;
      PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(kNext, BN_CLICKED),
                   reinterpret_cast<LPARAM>(next));
    }
    return false;
  });
  if (!ok) GiveUp(L"page with control " + std::to_wstring(control));
  return found;
}

std::wstring ImageOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return L"?";
  wchar_t path[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  _setmode(_fileno(stderr), _O_BINARY);
  const std::wstring mode = argv[1];
  std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION setup{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &setup))
    GiveUp(L"setup started: " + line);
  HWND wizard = nullptr;
  if (!WaitFor([&] { return (wizard = TopOf(setup.dwProcessId)) != nullptr && Page(wizard); })) {
    wchar_t name[256] = L"";
    if (wizard) GetClassNameW(wizard, name, 256);
    GiveUp(L"wizard (" + std::wstring(name) + L" " + Text(wizard) + L")");
  }

  if (mode == L"finish") {
    HWND run = NextUntil(wizard, 0);
    // The page ticks its box once it has made it.
    const bool checked =
        WaitFor([&] { return SendMessageW(run, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000);
    Say(checked ? L"run checked" : L"run unchecked");
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(kNext, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(wizard, kNext)));
    if (WaitForSingleObject(setup.hProcess, kPatience) != WAIT_OBJECT_0) GiveUp(L"end of setup");
    Search s{0, setup.dwProcessId, GetCurrentProcessId()};
    if (!WaitFor([&] {
          s.found = nullptr;
          EnumWindows(FindTop, reinterpret_cast<LPARAM>(&s));
          return s.found != nullptr;
        }))
      GiveUp(L"window after Finish");
    wchar_t name[256] = L"";
    GetClassNameW(s.found, name, 256);
    DWORD pid = 0;
    GetWindowThreadProcessId(s.found, &pid);
    Say(std::wstring(L"window ") + name + L" " + ImageOf(pid));
    PostMessageW(s.found, WM_CLOSE, 0, 0);
    return 0;
  }

  if (mode == L"components") {
    HWND tree = NextUntil(wizard, kTree);
    HWND page = GetParent(tree);
    const LONG_PTR style = GetWindowLongPtrW(tree, GWL_STYLE);
    Say((style & WS_HSCROLL) ? L"hscroll shown" : L"hscroll hidden");
    const int count = static_cast<int>(SendMessageW(tree, TVM_GETCOUNT, 0, 0));
    HWND description = GetDlgItem(page, kDescription);
    // The pointer off the list: wine sends a window that comes up under the
    // pointer a WM_MOUSEMOVE, and one over the list between the two messages
    // below would make its section the one NSIS has as hovered already.
    SetCursorPos(0, 0);
    for (int i = 0; i < count; ++i) {
      // NOTE: NSIS 3's list turns a WM_MOUSEMOVE into its own "pointer now
      // over section N" message (WM_USER + 0x19, N in lParam, -1 for none),
      // hit-testing the position of the message, which a posted message
      // does not carry reliably under wine 8: that message is sent as it
      // is, over no section first so that each is a change, and the
      // description's text, set while it is handled, read once it returns
      // (again, a few times, while a move that came between left it empty).
      std::wstring text;
      for (int tries = 0; description && text.empty() && tries < 5; ++tries) {
        SendMessageW(tree, WM_USER + 0x19, 0, -1);
        SetWindowTextW(description, L"");
        SendMessageW(tree, WM_USER + 0x19, 0, i);
        text = Text(description);
      }
      Say(L"description " + std::to_wstring(i) + (text.empty() ? L"" : L" " + text));
    }
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(wizard, kCancel)));
    // MUI asks whether to quit: yes.
    HWND ask = nullptr;
    WaitFor(
        [&] {
          ask = TopOf(setup.dwProcessId);
          return ask && ask != wizard;
        },
        5000);
    if (ask && ask != wizard) PostMessageW(ask, WM_COMMAND, IDYES, 0);
    WaitForSingleObject(setup.hProcess, kPatience);
    return 0;
  }
  return 2;
}
