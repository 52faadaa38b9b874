// The Win32 backend: the form is a borderless popup window that takes the
// whole monitor when maximised, the picture box a child of it with the 3-D
// client edge, the timer a window timer. Wide-character API throughout.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/modifiers.h"
#include "toolkit/platform.h"

namespace toolkit {

#ifdef LORVENTI_FAULTS
// Whether this call is to fail. Only the tests' build of the backend has it.
bool FaultDue(const wchar_t* call);
#endif

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr wchar_t kFormClass[] = L"LorventiForm";
constexpr wchar_t kPictureClass[] = L"LorventiPicture";
constexpr wchar_t kOwnerClass[] = L"LorventiOwner";
constexpr double kTwipsPerInch = 1440;

std::wstring Widen(std::string_view utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The platform's run-time error: the system's own words in a message box,
// and the program ends with 1.
[[noreturn]] void Fail(const wchar_t* call);

template <typename T>
T Check(T value, const wchar_t* call) {
#ifdef LORVENTI_FAULTS
  if (FaultDue(call)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    value = T{};
  }
#endif
  if (!value) Fail(call);
  return value;
}

COLORREF ToColorRef(Color c) { return RGB(Red(c), Green(c), Blue(c)); }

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
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

RECT MonitorRect(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  Check(GetMonitorInfoW(monitor, &info), L"GetMonitorInfo");
  return info.rcMonitor;
}

class Win32Form;

// The border is what the system draws round a window's client area.
int MeasureBorder(HWND window) {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  return ((outer.right - outer.left) - (client.right - client.left)) / 2;
}

class Win32PictureBox final : public PictureBox {
 public:
  Win32PictureBox(HWND window, int border, double twips_per_pixel, Color back_color)
      : PictureBox(back_color, border, twips_per_pixel), window_(window) {}

  HWND window() const { return window_; }
  void UseTwipsPerPixel(double tpp) { SetTwipsPerPixel(tpp); }
  int Border() const { return BorderPixels(); }

  // The same window and state with another border: the outer size in pixels
  // and the logical corners carry over.
  std::unique_ptr<Win32PictureBox> WithBorder(int border, double twips_per_pixel) const {
    auto box = std::make_unique<Win32PictureBox>(window_, border, twips_per_pixel, BackColor());
    box->adopting_ = true;  // the window has that size already
    box->SetWidth(static_cast<float>(OuterWidthPixels() * twips_per_pixel));
    box->SetHeight(static_cast<float>(OuterHeightPixels() * twips_per_pixel));
    box->adopting_ = false;
    if (scale_) box->Scale((*scale_)[0], (*scale_)[1], (*scale_)[2], (*scale_)[3]);
    return box;
  }

  void Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) override {
    PictureBox::Scale(x1, y1, x2, y2);
    scale_ = {x1, y1, x2, y2};
  }

 protected:
  void ResizePixels(int outer_width, int outer_height) override {
    if (adopting_) return;
    Check(SetWindowPos(window_, nullptr, 0, 0, outer_width, outer_height,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE),
          L"SetWindowPos");
  }

  void Fill(Color color) override {
    HDC dc = Check(GetDC(window_), L"GetDC");
    RECT client;
    GetClientRect(window_, &client);
    HBRUSH brush = Check(CreateSolidBrush(ToColorRef(color)), L"CreateSolidBrush");
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }

  // Each point goes straight to the window: no copy is kept to repaint from.
  void Plot(float, float, Pixel pixel, Color color) override {
    if (!pixel.visible) return;
    HDC dc = Check(GetDC(window_), L"GetDC");
    SetPixelV(dc, pixel.column, pixel.row, ToColorRef(color));
    ReleaseDC(window_, dc);
  }

 private:
  HWND window_;
  std::optional<std::array<std::int16_t, 4>> scale_;
  bool adopting_ = false;
};

class Win32Form final : public Form {
 public:
  explicit Win32Form(const FormSettings& settings);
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
  void RegisterClasses();
  SIZE OuterSize() const;

  const FormSettings& settings_;
  HINSTANCE instance_ = GetModuleHandleW(nullptr);
  HICON icon_ = nullptr, small_icon_ = nullptr;
  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  RECT normal_{};  // the normal-size window, in screen coordinates
  std::unique_ptr<Win32PictureBox> picture_;
  FormEvents* events_ = nullptr;
  double twips_per_pixel_ = 15;
  bool shown_ = false;
  FormState requested_ = FormState::kNormal;  // until it is shown
};

Win32Form::Win32Form(const FormSettings& settings) : settings_(settings) {
  RegisterClasses();
  // ShowInTaskbar false: the form is owned by a hidden window of its own.
  // NOTE: per the Win32 docs on the taskbar, an owned window gets no taskbar
  // button. Unlike WS_EX_TOOLWINDOW, it keeps its place in Alt+Tab and takes
  // the focus and activation like any window.
  if (!settings.show_in_taskbar)
    owner_ = Check(CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   instance_, nullptr),
                   L"CreateWindowEx");
  const std::wstring caption = Widen(settings.caption);
  const DWORD style = WS_POPUP | WS_CLIPCHILDREN | (settings.has_border ? WS_BORDER : 0);
  window_ =
      Check(CreateWindowExW(0, kFormClass, caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, instance_, this),
            L"CreateWindowEx");
  twips_per_pixel_ = kTwipsPerInch / DpiOf(window_);

  // The normal-size window, centred on its monitor, for a restore.
  RECT normal{0, 0, static_cast<LONG>(std::lround(settings.client_width / twips_per_pixel_)),
              static_cast<LONG>(std::lround(settings.client_height / twips_per_pixel_))};
  AdjustWindowRectEx(&normal, style, FALSE, 0);
  const RECT monitor = MonitorRect(window_);
  const LONG w = normal.right - normal.left, h = normal.bottom - normal.top;
  const LONG x = settings.center_on_screen ? monitor.left + (monitor.right - monitor.left - w) / 2
                                           : monitor.left;
  const LONG y = settings.center_on_screen ? monitor.top + (monitor.bottom - monitor.top - h) / 2
                                           : monitor.top;
  normal_ = {x, y, x + w, y + h};
  Check(SetWindowPos(window_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE), L"SetWindowPos");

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
  // Unregistering a class deletes its background brush (per the WNDCLASS
  // docs: not ours to delete); the icons LoadImage made are ours.
  for (const wchar_t* name : {kFormClass, kPictureClass, kOwnerClass})
    UnregisterClassW(name, instance_);
  if (icon_) DestroyIcon(icon_);
  if (small_icon_) DestroyIcon(small_icon_);
}

void Win32Form::RegisterClasses() {
  // The application icon, resource 1, at the sizes the system asks for.
  icon_ =
      static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  small_icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = Proc<&Win32Form::OnFormMessage>;
  form.hInstance = instance_;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground =
      Check(CreateSolidBrush(ToColorRef(settings_.back_color)), L"CreateSolidBrush");
  form.hIcon = icon_;
  form.hIconSm = small_icon_;
  form.lpszClassName = kFormClass;
  Check(RegisterClassExW(&form), L"RegisterClassEx");
  WNDCLASSEXW picture = form;
  picture.lpfnWndProc = Proc<&Win32Form::OnPictureMessage>;
  picture.hbrBackground =
      Check(CreateSolidBrush(ToColorRef(settings_.picture.back_color)), L"CreateSolidBrush");
  picture.hIcon = nullptr;
  picture.hIconSm = nullptr;
  picture.lpszClassName = kPictureClass;
  Check(RegisterClassExW(&picture), L"RegisterClassEx");
  WNDCLASSEXW owner{};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = DefWindowProcW;
  owner.hInstance = instance_;
  owner.hIcon = icon_;
  owner.hIconSm = small_icon_;
  owner.lpszClassName = kOwnerClass;
  Check(RegisterClassExW(&owner), L"RegisterClassEx");
}

SIZE Win32Form::OuterSize() const {
  if (!shown_ && requested_ == FormState::kMaximized) {
    // Not shown yet, but it will be maximised: the monitor is its size.
    const RECT m = MonitorRect(window_);
    return {m.right - m.left, m.bottom - m.top};
  }
  RECT r;
  Check(GetWindowRect(window_, &r), L"GetWindowRect");
  return {r.right - r.left, r.bottom - r.top};
}

FormState Win32Form::WindowState() const {
  if (!shown_) return requested_;
  if (IsIconic(window_)) return FormState::kMinimized;
  if (IsZoomed(window_)) return FormState::kMaximized;
  return FormState::kNormal;
}

void Win32Form::SetWindowState(FormState state) {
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
  DestroyWindow(window_);  // WM_DESTROY ends the message loop
}

int Win32Form::Show(FormEvents& events) {
  events_ = &events;
  events.Load();
  // The placement shows it in the state asked for, and keeps the normal
  // size and position for a restore.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = requested_ == FormState::kMaximized   ? SW_SHOWMAXIMIZED
                      : requested_ == FormState::kMinimized ? SW_SHOWMINIMIZED
                                                            : SW_SHOWNORMAL;
  placement.rcNormalPosition = normal_;
  Check(SetWindowPlacement(window_, &placement), L"SetWindowPlacement");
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
    if (got == -1) Fail(L"GetMessage");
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

LRESULT Win32Form::OnFormMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // Maximised, the borderless form covers its whole monitor, taskbar
      // included. NOTE: per the WM_GETMINMAXINFO docs these describe the
      // primary monitor; the system carries them over to the window's own.
      auto* info = reinterpret_cast<MINMAXINFO*>(l);
      HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
      MONITORINFO m{};
      m.cbSize = sizeof m;
      if (GetMonitorInfoW(monitor, &m)) {
        info->ptMaxPosition = {m.rcMonitor.left - m.rcWork.left, m.rcMonitor.top - m.rcWork.top};
        info->ptMaxSize = {m.rcMonitor.right - m.rcMonitor.left,
                           m.rcMonitor.bottom - m.rcMonitor.top};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      twips_per_pixel_ = kTwipsPerInch / HIWORD(w);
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
    case WM_MBUTTONDOWN: {
      if (!events_) return 0;
      const std::int16_t button = message == WM_LBUTTONDOWN   ? button::kLeft
                                  : message == WM_RBUTTONDOWN ? button::kRight
                                                              : button::kMiddle;
      const std::int16_t shift = ShiftState(w & MK_SHIFT, w & MK_CONTROL, GetKeyState(VK_MENU) < 0);
      const auto x = static_cast<float>(static_cast<short>(LOWORD(l)) * twips_per_pixel_);
      const auto y = static_cast<float>(static_cast<short>(HIWORD(l)) * twips_per_pixel_);
      events_->MouseDown(button, shift, x, y);
      return 0;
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

void Fail(const wchar_t* call) {
  const DWORD error = GetLastError();
  // The box runs a message loop of its own: no tick or click may start a
  // pass from inside it, or inside the pass that failed. The box is the
  // form's, so it shows above it and the form takes no input while it is up.
  static bool failed = false;
  if (failed) ExitProcess(1);  // failing again while the box is up: one box
  failed = true;
  HWND owner = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), SilenceForm, reinterpret_cast<LPARAM>(&owner));
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const std::wstring message =
      std::wstring(call) + L" failed: " + (text ? text : L"error " + std::to_wstring(error));
  if (text) LocalFree(text);
  MessageBoxW(owner, message.c_str(), L"Лорвенти", MB_OK | MB_ICONERROR);
  ExitProcess(1);
}

}  // namespace

std::unique_ptr<Form> CreateForm(const FormSettings& settings) {
  return std::make_unique<Win32Form>(settings);
}

}  // namespace toolkit
