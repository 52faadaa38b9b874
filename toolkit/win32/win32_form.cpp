// The Win32 form: a borderless popup window that takes the whole monitor
// when maximised, with the picture box as its child and a window timer. A
// screen saver's form is instead a child of a window another program owns
// (its preview), or a topmost window covering one monitor (see
// every_monitor.cpp).
#include "toolkit/win32/win32_form.h"

#include <windows.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/modifiers.h"
#include "toolkit/platform.h"
#include "toolkit/text.h"
#include "toolkit/win32/win32_classes.h"
#include "toolkit/win32/win32_failure.h"
#include "toolkit/win32/win32_monitors.h"
#include "toolkit/win32/win32_picture_box.h"
#include "toolkit/win32/win32_utf16.h"

namespace toolkit::win32 {
namespace {

constexpr UINT_PTR kTimerId = 1;

// Where the form goes: a window of the program's own, a child filling the
// client area of another program's window, or a window covering a monitor.
struct Placement {
  enum class Kind { kProgram, kChild, kCover } kind = Kind::kProgram;
  HWND parent = nullptr;  // kChild
  RECT monitor{};         // kCover
  bool activate = true;   // kCover: whether it takes the activation
};

class Win32Form final : public Form {
 public:
  Win32Form(const FormSettings& settings, const Placement& placement);
  ~Win32Form() override;

  FormState WindowState() const override;
  void SetWindowState(FormState state) override;
  float Width() const override { return static_cast<float>(OuterSize().cx * twips_per_pixel_); }
  float Height() const override { return static_cast<float>(OuterSize().cy * twips_per_pixel_); }
  PictureBox& Picture() override { return *picture_; }
  void Refresh() override;
  void Unload() override;
  int Show(FormEvents& events) override;

  // After a failure: the timer stops and no event reaches the program.
  void Silence();

 private:
  // The window procedure of both classes: finds the form the window belongs
  // to (handed over at creation) and passes the message to its handler.
  template <LRESULT (Win32Form::*Handler)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnFormMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnPictureMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  SIZE OuterSize() const;
  // Input beyond clicks, from either window: what the message is answered
  // with, or nothing when it is not input.
  std::optional<LRESULT> OnInput(HWND window, UINT message, WPARAM w, LPARAM l);

  const FormSettings& settings_;
  const Placement placement_;
  HINSTANCE instance_ = GetModuleHandleW(nullptr);
  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  RECT normal_{};  // the normal-size window, in screen coordinates
  std::unique_ptr<Win32PictureBox> picture_;
  FormEvents* events_ = nullptr;
  double twips_per_pixel_ = kTwipsPerNormalPixel;
  bool shown_ = false;
  bool active_ = false;                       // activated since it was shown
  FormState requested_ = FormState::kNormal;  // until it is shown
};

Win32Form::Win32Form(const FormSettings& settings, const Placement& placement)
    : settings_(settings), placement_(placement) {
  AcquireClasses(settings, instance_, Proc<&Win32Form::OnFormMessage>,
                 Proc<&Win32Form::OnPictureMessage>);
  const std::wstring caption = Widen(settings.caption);
  const DWORD border = settings.has_border ? WS_BORDER : 0;
  if (placement.kind == Placement::Kind::kChild) {
    // In another program's window, at the size of its client area. A
    // window that is gone (the dialog closed, or a number that names none)
    // is said so, as a wrong argument is: the system's words for it would
    // be "GetClientRect failed: Invalid window handle."
    if (!IsWindow(placement.parent)) {
      const std::wstring text =
          Widen(Text("There is no window %s to show the preview in.",
                     {std::to_string(reinterpret_cast<std::uintptr_t>(placement.parent))}));
      MessageBoxW(nullptr, text.c_str(), L"Лорвенти", MB_OK | MB_ICONERROR);
      ExitProcess(2);
    }
    RECT client{};
    Check(GetClientRect(placement.parent, &client), L"GetClientRect");
    window_ = Check(
        CreateWindowExW(0, kFormClass, caption.c_str(), WS_CHILD | WS_CLIPCHILDREN | border, 0, 0,
                        client.right, client.bottom, placement.parent, nullptr, instance_, this),
        L"CreateWindowEx");
  } else if (placement.kind == Placement::Kind::kCover) {
    // Above every other window, over the whole monitor; a monitor's window
    // that takes no activation leaves the keyboard with the one that does.
    const RECT& m = placement.monitor;
    const DWORD ex = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | (placement.activate ? 0 : WS_EX_NOACTIVATE);
    window_ =
        Check(CreateWindowExW(ex, kFormClass, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN | border,
                              m.left, m.top, m.right - m.left, m.bottom - m.top, nullptr, nullptr,
                              instance_, this),
              L"CreateWindowEx");
  } else {
    // ShowInTaskbar false: the form is owned by a hidden window of its own.
    // NOTE: per the Win32 docs on the taskbar, an owned window gets no
    // taskbar button. Unlike WS_EX_TOOLWINDOW, it keeps its place in Alt+Tab
    // and takes the focus and activation like any window.
    if (!settings.show_in_taskbar)
      owner_ = Check(CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     instance_, nullptr),
                     L"CreateWindowEx");
    window_ =
        Check(CreateWindowExW(0, kFormClass, caption.c_str(), WS_POPUP | WS_CLIPCHILDREN | border,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_,
                              nullptr, instance_, this),
              L"CreateWindowEx");
  }
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
  twips_per_pixel_ = TwipsPerPixelOf(window_);

  // The normal-size window, centred on its monitor, for a restore.
  RECT normal{0, 0, static_cast<LONG>(std::lround(settings.client_width / twips_per_pixel_)),
              static_cast<LONG>(std::lround(settings.client_height / twips_per_pixel_))};
  AdjustWindowRectEx(&normal, style, FALSE, 0);
  const Box box = NormalWindow(ToBox(MonitorRect(window_)), normal.right - normal.left,
                               normal.bottom - normal.top, settings.center_on_screen);
  normal_ = {box.left, box.top, box.right, box.bottom};
  if (placement.kind == Placement::Kind::kProgram)
    Check(SetWindowPos(window_, nullptr, box.left, box.top, box.right - box.left,
                       box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE),
          L"SetWindowPos");

  HWND picture = Check(
      CreateWindowExW(settings.picture.sunken_border ? WS_EX_CLIENTEDGE : 0, kPictureClass, L"",
                      WS_CHILD | WS_VISIBLE, 0, 0, 64, 64, window_, nullptr, instance_, this),
      L"CreateWindowEx");
  // Measured on a window large enough to have a border: a tiny one's client
  // area clamps to 0.
  picture_ = std::make_unique<Win32PictureBox>(picture, MeasureBorder(picture), twips_per_pixel_,
                                               settings.picture.back_color);
  picture_->SetWidth(settings.picture.width);
  picture_->SetHeight(settings.picture.height);
  SetWindowState(settings.window_state);
}

Win32Form::~Win32Form() {
  if (window_) DestroyWindow(window_);
  if (owner_) DestroyWindow(owner_);
  ReleaseClasses(instance_);
}

SIZE Win32Form::OuterSize() const {
  // A saver's window is sized by what it is in or over, whatever its state.
  if (!shown_ && requested_ == FormState::kMaximized &&
      placement_.kind == Placement::Kind::kProgram) {
    // Not shown yet, but it will be maximised: the monitor is its size.
    const RECT m = MonitorRect(window_);
    return {m.right - m.left, m.bottom - m.top};
  }
  RECT r;
  Check(GetWindowRect(window_, &r), L"GetWindowRect");
  return {r.right - r.left, r.bottom - r.top};
}

FormState Win32Form::WindowState() const {
  if (placement_.kind != Placement::Kind::kProgram) return FormState::kNormal;
  if (!shown_) return requested_;
  if (IsIconic(window_)) return FormState::kMinimized;
  if (IsZoomed(window_)) return FormState::kMaximized;
  return FormState::kNormal;
}

void Win32Form::SetWindowState(FormState state) {
  if (placement_.kind != Placement::Kind::kProgram) return;  // its size is its host's
  if (!shown_) {
    requested_ = state;
    return;
  }
  ShowWindow(window_, state == FormState::kMaximized   ? SW_MAXIMIZE
                      : state == FormState::kMinimized ? SW_MINIMIZE
                                                       : SW_RESTORE);
}

void Win32Form::Refresh() {
  // The picture box keeps nothing, so its repaint shows the background.
  RedrawWindow(window_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32Form::Silence() {
  if (window_) KillTimer(window_, kTimerId);
  events_ = nullptr;
}

void Win32Form::Unload() {
  if (!window_) return;
  KillTimer(window_, kTimerId);
  if (placement_.kind == Placement::Kind::kCover) {
    // NOTE: a screen saver must be gone at once, and under wine 8 a process
    // whose full-screen window ends by DestroyWindow has been seen to stay
    // about 2 s more, against 20 ms by PostQuitMessage. Its loop ends here,
    // and its windows go with the process, which ShowOnEveryMonitor ends as
    // soon as Show returns (about 10 ms after the input, under wine).
    events_ = nullptr;
    PostQuitMessage(0);
    return;
  }
  DestroyWindow(window_);  // WM_DESTROY ends the message loop
}

int Win32Form::Show(FormEvents& events) {
  events_ = &events;
  events.Load();
  if (placement_.kind == Placement::Kind::kChild) {
    ShowWindow(window_, SW_SHOWNA);
  } else if (placement_.kind == Placement::Kind::kCover) {
    ShowWindow(window_, placement_.activate ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (placement_.activate) SetForegroundWindow(window_);
    // Where the pointer rests as it shows: a move is measured from there,
    // though the system may say nothing until the pointer moves.
    POINT p;
    if (GetCursorPos(&p) && ScreenToClient(picture_->window(), &p)) events.PointerMoved(p.x, p.y);
  } else {
    // The placement shows it in the state asked for, and keeps the normal
    // size and position for a restore.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = requested_ == FormState::kMaximized   ? SW_SHOWMAXIMIZED
                        : requested_ == FormState::kMinimized ? SW_SHOWMINIMIZED
                                                              : SW_SHOWNORMAL;
    placement.rcNormalPosition = normal_;
    Check(SetWindowPlacement(window_, &placement), L"SetWindowPlacement");
  }
  shown_ = true;
  UpdateWindow(window_);
  // WM_TIMER is posted only when the queue is otherwise empty and does not
  // pile up: a tick that fell due during a pass comes once, after it.
  if (settings_.timer.enabled)
    Check(SetTimer(window_, kTimerId, static_cast<UINT>(settings_.timer.interval_ms), nullptr),
          L"SetTimer");
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) CallFailed(L"GetMessage");
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  events_ = nullptr;
  return static_cast<int>(message.wParam);
}

template <LRESULT (Win32Form::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK Win32Form::Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Form*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? (self->*Handler)(window, message, w, l) : DefWindowProcW(window, message, w, l);
}

std::optional<LRESULT> Win32Form::OnInput(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (events_) events_->KeyDown();
      // Keys still do what the system does with them (Alt+F4 among them).
      return DefWindowProcW(window, message, w, l);
    case WM_MOUSEMOVE: {
      // In pixels of the drawing area: the picture box's client area.
      POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
      if (picture_ && window != picture_->window())
        MapWindowPoints(window, picture_->window(), &p, 1);
      if (events_) events_->PointerMoved(p.x, p.y);
      return 0;
    }
    case WM_SETCURSOR:
      // A saver over the screen shows no pointer; in another program's
      // window (its preview) the pointer is that program's.
      if (!settings_.hide_cursor || placement_.kind == Placement::Kind::kChild) return std::nullopt;
      SetCursor(nullptr);
      return TRUE;
    default:
      return std::nullopt;
  }
}

LRESULT Win32Form::OnFormMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (const auto input = OnInput(window, message, w, l)) return *input;
  switch (message) {
    case WM_ACTIVATE:
      // Only a loss after it was active counts: a window shown under
      // another's activation has nothing to lose.
      if (LOWORD(w) != WA_INACTIVE) {
        active_ = true;
      } else if (active_) {
        active_ = false;
        if (events_) events_->Deactivated();
      }
      return DefWindowProcW(window, message, w, l);
    case WM_GETMINMAXINFO:
      CoverMonitorWhenMaximized(window, *reinterpret_cast<MINMAXINFO*>(l));
      return 0;
    case WM_DPICHANGED: {
      twips_per_pixel_ = TwipsPerPixelAt(HIWORD(w));
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      if (!picture_) return 0;
      // The client edge is drawn in the new dpi's metrics: the frame is
      // worked out again, and measured.
      HWND picture = picture_->window();
      SetWindowPos(picture, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      const int border = MeasureBorder(picture);
      // The box can be replaced here: the pass that holds it never looks at
      // messages, so this cannot come in the middle of one.
      if (border != picture_->Border())
        picture_ = picture_->WithBorder(border, twips_per_pixel_);
      else
        picture_->UseTwipsPerPixel(twips_per_pixel_);
      return 0;
    }
    case WM_TIMER:
      if (w == kTimerId && events_) events_->Timer();
      return 0;
    case WM_CLOSE:  // Alt+F4 and the system's own close
      Unload();
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}

LRESULT Win32Form::OnPictureMessage(HWND picture, UINT message, WPARAM w, LPARAM l) {
  if (const auto input = OnInput(picture, message, w, l)) return *input;
  switch (message) {
    case WM_PAINT: {
      // Persistent drawing off: the erase painted the background, and there
      // is nothing more to paint.
      PAINTSTRUCT ps;
      BeginPaint(picture, &ps);
      EndPaint(picture, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      // NOTE: per the WM_NCHITTEST docs, the client edge (WS_EX_CLIENTEDGE)
      // is the window's non-client area, where a click would come as
      // WM_NCLBUTTONDOWN and be lost; the whole box, frame included, is
      // answered as client area so that a click anywhere on it counts, on
      // Windows and under wine alike.
      return HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN: {
      if (!events_) return 0;
      // The side buttons have no code of their own: they count as the
      // middle one, which the program ignores as it does them.
      const std::int16_t button = message == WM_LBUTTONDOWN   ? button::kLeft
                                  : message == WM_RBUTTONDOWN ? button::kRight
                                                              : button::kMiddle;
      const std::int16_t shift = ShiftState(w & MK_SHIFT, w & MK_CONTROL, GetKeyState(VK_MENU) < 0);
      const auto x = static_cast<float>(static_cast<short>(LOWORD(l)) * twips_per_pixel_);
      const auto y = static_cast<float>(static_cast<short>(HIWORD(l)) * twips_per_pixel_);
      events_->MouseDown(button, shift, x, y);
      return message == WM_XBUTTONDOWN ? TRUE : 0;
    }
    default:
      return DefWindowProcW(picture, message, w, l);
  }
}

BOOL CALLBACK SilenceForm(HWND window, LPARAM first) {
  wchar_t name[32];
  if (GetClassNameW(window, name, 32) && std::wstring_view(name) == kFormClass) {
    if (auto* form = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      form->Silence();
      auto* owner = reinterpret_cast<HWND*>(first);
      if (!*owner) *owner = window;
    }
  }
  return TRUE;
}

}  // namespace

HWND SilenceForms() {
  HWND first = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), SilenceForm, reinterpret_cast<LPARAM>(&first));
  return first;
}

std::unique_ptr<Form> CreateCoverForm(const FormSettings& settings, const RECT& monitor,
                                      bool activate) {
  Placement cover{.kind = Placement::Kind::kCover};
  cover.monitor = monitor;
  cover.activate = activate;
  return std::make_unique<Win32Form>(settings, cover);
}

}  // namespace toolkit::win32

namespace toolkit {

std::unique_ptr<Form> CreateForm(const FormSettings& settings) {
  return std::make_unique<win32::Win32Form>(settings, win32::Placement{});
}

std::unique_ptr<Form> CreateForm(const FormSettings& settings, const Host& host) {
  switch (host.kind) {
    case Host::Kind::kForeignWindow: {
      win32::Placement child{.kind = win32::Placement::Kind::kChild};
      child.parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(host.window));
      return std::make_unique<win32::Win32Form>(settings, child);
    }
    case Host::Kind::kRoot: {
      // Windows has no root window to draw in: the nearest is a window over
      // the primary monitor.
      return win32::CreateCoverForm(settings, win32::Monitors().front(), /*activate=*/true);
    }
    case Host::Kind::kOwnWindow:
      break;
  }
  return CreateForm(settings);
}

}  // namespace toolkit
