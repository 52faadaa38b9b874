// The X11 backend, on Xlib: the form is a top-level window that covers its
// monitor, the picture box a child of it with a sunken frame round a drawing
// area, and the timer a deadline the event loop sleeps towards in poll().
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "toolkit/event_loop.h"
#include "toolkit/linux/linux_forms.h"
#include "toolkit/modifiers.h"
#include "toolkit/posix/end_signals.h"
#include "toolkit/run_time.h"
#include "toolkit/sunken_frame.h"
#include "toolkit/x11/x11_display.h"
#include "toolkit/x11/x11_monitors.h"

namespace toolkit {
namespace {

// Set while a request that may fail on someone else's account is answered:
// the window manager's check window can be stale, for one.
bool g_trapped_error = false;
int OnTrappedError(Display*, XErrorEvent*) {
  g_trapped_error = true;
  return 0;
}

// The core protocol carries window sizes in 16 bits unsigned and positions
// in 16 bits signed; Xlib cuts wider values down without a word.
int XSize(long pixels) { return static_cast<int>(std::clamp(pixels, 1l, 65535l)); }
int XPosition(long pixels) { return static_cast<int>(std::clamp(pixels, -32768l, 32767l)); }

enum AtomId {
  kWmProtocols,
  kWmDeleteWindow,
  kWmState,
  kNetWmState,
  kNetWmStateFullscreen,
  kNetWmStateSkipTaskbar,
  kNetWmStateHidden,
  kNetWmStateMaximizedVert,
  kNetWmStateMaximizedHorz,
  kNetWmName,
  kNetWmIcon,
  kNetWmPid,
  kNetSupportingWmCheck,
  kNetSupported,
  kMotifWmHints,
  kUtf8String,
  kAtomCount
};
const char* const kAtomNames[kAtomCount] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_NAME",
    "_NET_WM_ICON",
    "_NET_WM_PID",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_SUPPORTED",
    "_MOTIF_WM_HINTS",
    "UTF8_STRING",
};

// A window property as a list of 32-bit items, which Xlib hands over in C
// longs. Empty if the window has no such property of that type.
std::vector<unsigned long> GetProperty(Display* d, Window w, Atom property, Atom type) {
  Atom actual_type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual_type, &format, &count,
                         &remaining, &data) == Success &&
      actual_type == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

// Points are flushed once the oldest of them has waited this long, so the
// sky builds up on screen as it is drawn without a write for every point.
constexpr auto kFlushAfter = std::chrono::microseconds(500);

class X11Form;

class X11PictureBox final : public PictureBox {
 public:
  X11PictureBox(X11Form& form, const FormSettings::Picture& settings, double twips_per_pixel);
  ~X11PictureBox() override;

  void DrawFrame();
  void Repaint();
  using PictureBox::BorderPixels;
  Window frame() const { return frame_; }

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  void SetForeground(Color color);

  X11Form& form_;
  Display* display_;
  Window frame_;   // the picture box, frame included; takes the clicks
  Window canvas_;  // the drawing area inside the frame
  GC gc_;
  Color foreground_ = 0;
  bool has_foreground_ = false;
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point unflushed_since_;
};

class X11Form final : public Form {
 public:
  explicit X11Form(const FormSettings& settings);
  ~X11Form() override;

  FormState WindowState() const override;
  void SetWindowState(FormState state) override;
  float Width() const override { return static_cast<float>(width_ * twips_per_pixel_); }
  float Height() const override { return static_cast<float>(height_ * twips_per_pixel_); }
  PictureBox& Picture() override { return *picture_; }
  void Refresh() override;
  void Unload() override;
  int Show(FormEvents& events) override;

  Display* display() const { return display_; }
  Window window() const { return window_; }
  unsigned long PixelOf(Color color);

 private:
  void InternAtoms();
  void ProbeWindowManager();
  double ReadTwipsPerPixel();
  void SetProperties();
  void ReadState();
  void SendNetWmState(bool add, Atom first, Atom second);
  void CoverMonitor();
  void SettleLater(std::int64_t now);
  void AskAgainIfNotAsAsked();
  void Dispatch(const XEvent& event, FormEvents& events);

  const FormSettings& settings_;
  Display* display_;
  int screen_;
  Visual* visual_;
  Atom atoms_[kAtomCount];
  bool wm_fullscreen_ = false;    // a window manager runs and can make us fullscreen
  bool wm_skip_taskbar_ = false;  // and it can keep us out of the taskbar
  double twips_per_pixel_ = 15;
  x11::Monitor monitor_;  // the one it belongs to: all it knows of the screen
  int normal_x_, normal_y_, normal_width_, normal_height_;
  Window window_ = 0;
  std::unique_ptr<X11PictureBox> picture_;
  std::map<Color, unsigned long> allocated_;

  // What the window system says of the window.
  int width_, height_;
  bool shown_ = false;
  bool mapped_ = false;
  bool iconic_ = false;
  bool hidden_ = false, fullscreen_ = false, maximized_vert_ = false, maximized_horz_ = false;
  bool skips_taskbar_ = false;
  FormState requested_ = FormState::kNormal;  // until it is shown
  bool unloaded_ = false;
  bool pointer_read_ = false;  // where it rests, at the first map
  // After the first map, when to see whether the window manager did what
  // was asked (-1: not now), and by when at the latest.
  std::int64_t check_at_ = -1, check_by_ = -1;
  bool checked_ = false;
};

// --- the form ---

X11Form::X11Form(const FormSettings& settings) : settings_(settings) {
  // NOTE: a write to a display that has gone away must come back as an
  // error, which Xlib reports through OnIoError, not end us with SIGPIPE;
  // the display can go while XOpenDisplay is still talking to it.
  std::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(x11::OnIoError);
  XSetErrorHandler(x11::OnProtocolError);
  display_ = XOpenDisplay(nullptr);
  if (!display_) Fail(Text("cannot open display \"%s\"", {XDisplayName(nullptr)}));

  screen_ = DefaultScreen(display_);
  visual_ = DefaultVisual(display_, screen_);
  monitor_ = x11::ProgramMonitor(display_, screen_);
  InternAtoms();
  ProbeWindowManager();
  twips_per_pixel_ = ReadTwipsPerPixel();

  // The normal-size window, for a window manager that ever restores it. Its
  // place also tells a window manager which monitor it belongs on.
  normal_width_ = XSize(std::lround(settings.client_width / twips_per_pixel_));
  normal_height_ = XSize(std::lround(settings.client_height / twips_per_pixel_));
  const x11::Point place = settings.center_on_screen
                               ? x11::CentredOn(monitor_, normal_width_, normal_height_)
                               : x11::Point{monitor_.x, monitor_.y};
  normal_x_ = XPosition(place.x);
  normal_y_ = XPosition(place.y);
  width_ = normal_width_;
  height_ = normal_height_;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(settings.back_color);
  // Keys reach the form from wherever the focus is within it, for a form
  // that answers any input; the program ignores them.
  attributes.event_mask = StructureNotifyMask | PropertyChangeMask | KeyPressMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen_), normal_x_, normal_y_,
                          normal_width_, normal_height_, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  SetProperties();
  if (settings.hide_cursor) {
    // No pointer over it: a cursor of one transparent pixel.
    const char empty = 0;
    const Pixmap none = XCreateBitmapFromData(display_, window_, &empty, 1, 1);
    XColor black{};
    const Cursor blank = XCreatePixmapCursor(display_, none, none, &black, &black, 0, 0);
    XDefineCursor(display_, window_, blank);
    XFreeCursor(display_, blank);
    XFreePixmap(display_, none);
  }
  picture_ = std::make_unique<X11PictureBox>(*this, settings.picture, twips_per_pixel_);
  SetWindowState(settings.window_state);
}

X11Form::~X11Form() {
  picture_.reset();
  if (!unloaded_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

void X11Form::InternAtoms() {
  XInternAtoms(display_, const_cast<char**>(kAtomNames), kAtomCount, False, atoms_);
}

// NOTE: EWMH: a window manager that follows it names a check window of its
// own on the root and on that window itself, and lists what it supports in
// _NET_SUPPORTED. A check window left behind by a window manager that has
// gone is stale, hence the trapped errors while it is read.
void X11Form::ProbeWindowManager() {
  const Window root = RootWindow(display_, screen_);
  const auto check = GetProperty(display_, root, atoms_[kNetSupportingWmCheck], XA_WINDOW);
  if (check.size() != 1) return;
  XSync(display_, False);
  g_trapped_error = false;
  auto* previous = XSetErrorHandler(OnTrappedError);
  const auto own = GetProperty(display_, check[0], atoms_[kNetSupportingWmCheck], XA_WINDOW);
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (g_trapped_error || own.size() != 1 || own[0] != check[0]) return;
  const auto supported = GetProperty(display_, root, atoms_[kNetSupported], XA_ATOM);
  const auto has = [&](Atom a) {
    return std::find(supported.begin(), supported.end(), a) != supported.end();
  };
  wm_fullscreen_ = has(atoms_[kNetWmState]) && has(atoms_[kNetWmStateFullscreen]);
  wm_skip_taskbar_ = has(atoms_[kNetWmState]) && has(atoms_[kNetWmStateSkipTaskbar]);
}

double X11Form::ReadTwipsPerPixel() { return x11::TwipsPerPixel(display_); }

void X11Form::SetProperties() {
  // Name, class, machine and size hints in one go (ICCCM).
  std::string caption(settings_.caption);
  char* list[] = {caption.data()};
  XTextProperty name{};
  const bool converted =
      Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &name) == Success;
  if (!converted) {
    // NOTE: no converter for this locale; UTF8_STRING is what EWMH-era
    // window managers read anyway.
    name.value = reinterpret_cast<unsigned char*>(caption.data());
    name.encoding = atoms_[kUtf8String];
    name.format = 8;
    name.nitems = caption.size();
  }
  XSizeHints* size = XAllocSizeHints();
  size->flags = PPosition | PSize | PWinGravity;
  size->x = normal_x_;
  size->y = normal_y_;
  size->width = normal_width_;
  size->height = normal_height_;
  size->win_gravity = NorthWestGravity;
  XClassHint* class_hint = XAllocClassHint();
  char res_name[] = "lorventi", res_class[] = "Lorventi";
  class_hint->res_name = res_name;
  class_hint->res_class = res_class;
  char* argv[] = {res_name};
  // WM_HINTS carry the initial state, so SetWindowState writes them.
  XSetWMProperties(display_, window_, &name, &name, argv, 1, size, nullptr, class_hint);
  XFree(class_hint);
  XFree(size);
  if (converted) XFree(name.value);

  XChangeProperty(display_, window_, atoms_[kNetWmName], atoms_[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption.data()),
                  static_cast<int>(caption.size()));
  Atom protocols[] = {atoms_[kWmDeleteWindow]};
  XSetWMProtocols(display_, window_, protocols, 1);
  // EWMH asks for WM_CLIENT_MACHINE beside the pid; XSetWMProperties set it.
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display_, window_, atoms_[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  // NOTE: _NET_WM_ICON is width, height and ARGB pixels, each item in a C
  // long however wide long is (64 bits on most systems), as Xlib passes all
  // format-32 data.
  std::vector<unsigned long> icon;
  for (const IconImage& image : settings_.icon) {
    icon.push_back(static_cast<unsigned long>(image.width));
    icon.push_back(static_cast<unsigned long>(image.height));
    icon.insert(icon.end(), image.argb.begin(), image.argb.end());
  }
  if (!icon.empty())
    XChangeProperty(display_, window_, atoms_[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));

  if (!settings_.has_border) {
    // NOTE: Motif hints are the one convention for "no decorations" that
    // window managers (and EWMH ones alike) honour: flags, functions,
    // decorations, input mode, status; decorations 0 means none.
    constexpr unsigned long kMwmHintsDecorations = 1ul << 1;
    const unsigned long motif[5] = {kMwmHintsDecorations, 0, 0, 0, 0};
    XChangeProperty(display_, window_, atoms_[kMotifWmHints], atoms_[kMotifWmHints], 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
  }
}

unsigned long X11Form::PixelOf(Color color) {
  return x11::PixelFor(display_, visual_, DefaultColormap(display_, screen_), allocated_, color);
}

FormState X11Form::WindowState() const {
  if (!shown_) return requested_;
  if (!mapped_ || iconic_ || hidden_) return FormState::kMinimized;
  if (fullscreen_ || (maximized_vert_ && maximized_horz_)) return FormState::kMaximized;
  return FormState::kNormal;
}

void X11Form::SendNetWmState(bool add, Atom first, Atom second) {
  // EWMH: a mapped window asks the window manager through the root.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = atoms_[kNetWmState];
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(first);
  e.xclient.data.l[2] = static_cast<long>(second);
  e.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(display_, RootWindow(display_, screen_), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

void X11Form::SetWindowState(FormState state) {
  if (!shown_) {
    // Before the window is mapped, its state is a hint for the window
    // manager to act on when it maps it.
    requested_ = state;
    std::vector<Atom> net_state;
    if (state == FormState::kMaximized) {
      // NOTE: EWMH lets the states come in any order, but dwm (6.4) looks
      // only at the first one when it takes a window on: fullscreen first.
      net_state.push_back(atoms_[kNetWmStateFullscreen]);
      // NOTE: no window manager, or one without EWMH fullscreen: the crude
      // way, a window as large as its monitor at the monitor's origin. The
      // Motif hints have already asked for no decorations.
      if (!wm_fullscreen_) CoverMonitor();
      // Either way it will be as large as its monitor; until the server
      // says so, that is the size it has.
      width_ = monitor_.width;
      height_ = monitor_.height;
    }
    if (!settings_.show_in_taskbar) net_state.push_back(atoms_[kNetWmStateSkipTaskbar]);
    XChangeProperty(display_, window_, atoms_[kNetWmState], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(net_state.data()),
                    static_cast<int>(net_state.size()));
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = state == FormState::kMinimized ? IconicState : NormalState;
    XSetWMHints(display_, window_, hints);
    XFree(hints);
    return;
  }
  switch (state) {
    case FormState::kMinimized:
      XIconifyWindow(display_, window_, screen_);
      break;
    case FormState::kMaximized:
      XMapRaised(display_, window_);
      if (wm_fullscreen_) {
        SendNetWmState(true, atoms_[kNetWmStateFullscreen], 0);
      } else {
        CoverMonitor();
      }
      break;
    case FormState::kNormal:
      XMapRaised(display_, window_);
      SendNetWmState(false, atoms_[kNetWmStateFullscreen], 0);
      SendNetWmState(false, atoms_[kNetWmStateMaximizedVert], atoms_[kNetWmStateMaximizedHorz]);
      break;
  }
}

void X11Form::CoverMonitor() {
  XMoveResizeWindow(display_, window_, XPosition(monitor_.x), XPosition(monitor_.y),
                    XSize(monitor_.width), XSize(monitor_.height));
}

// The window manager has a little while after the first map to settle the
// window; each change it makes in that while puts the look later, up to a
// limit. The first pass comes long after.
constexpr std::int64_t kSettleQuietMs = 200, kSettleMostMs = 1000;

void X11Form::SettleLater(std::int64_t now) {
  if (check_at_ >= 0) check_at_ = std::min(now + kSettleQuietMs, check_by_);
}

// NOTE: EWMH window managers differ in what they make of a window that asks
// for fullscreen before it is mapped: fvwm (2.7) keeps fullscreen but drops
// skip-taskbar, and awesome (4.3) keeps fullscreen but places the window
// below its top bar, partly off the screen, until fullscreen is taken off and
// put back. So once the window manager has settled the mapped window, what it
// did is compared with what was asked, and where they differ it is asked
// again, the EWMH way for a mapped window, once: a window manager that will
// not do it is not asked over and over.
void X11Form::AskAgainIfNotAsAsked() {
  checked_ = true;
  check_at_ = -1;
  if (requested_ != FormState::kMaximized || !wm_fullscreen_ || !mapped_ || iconic_ || hidden_)
    return;
  ReadState();
  const Atom skip = !settings_.show_in_taskbar && wm_skip_taskbar_ && !skips_taskbar_
                        ? atoms_[kNetWmStateSkipTaskbar]
                        : 0;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  Window child;
  XGetWindowAttributes(display_, window_, &attributes);
  XTranslateCoordinates(display_, window_, RootWindow(display_, screen_), 0, 0, &x, &y, &child);
  // Right on any one monitor: the window manager may know better which.
  const bool covers = x11::CoversOneMonitor(x11::ReadMonitors(display_, screen_), x, y,
                                            attributes.width, attributes.height);
  if (fullscreen_ && !covers) SendNetWmState(false, atoms_[kNetWmStateFullscreen], 0);
  if (!fullscreen_ || !covers) {
    SendNetWmState(true, atoms_[kNetWmStateFullscreen], skip);
  } else if (skip) {
    SendNetWmState(true, skip, 0);
  }
  XFlush(display_);
}

void X11Form::ReadState() {
  const auto net = GetProperty(display_, window_, atoms_[kNetWmState], XA_ATOM);
  const auto has = [&](AtomId id) {
    return std::find(net.begin(), net.end(), atoms_[id]) != net.end();
  };
  hidden_ = has(kNetWmStateHidden);
  fullscreen_ = has(kNetWmStateFullscreen);
  maximized_vert_ = has(kNetWmStateMaximizedVert);
  maximized_horz_ = has(kNetWmStateMaximizedHorz);
  skips_taskbar_ = has(kNetWmStateSkipTaskbar);
  // ICCCM: WM_STATE's first item is the state the window manager keeps.
  const auto wm = GetProperty(display_, window_, atoms_[kWmState], atoms_[kWmState]);
  iconic_ = !wm.empty() && wm[0] == IconicState;
}

void X11Form::Refresh() {
  XClearWindow(display_, window_);
  picture_->Repaint();
}

void X11Form::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  picture_.reset();
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void X11Form::Dispatch(const XEvent& event, FormEvents& events) {
  switch (event.type) {
    case Expose:
      if (picture_ && event.xexpose.window == picture_->frame() && event.xexpose.count == 0)
        picture_->DrawFrame();
      break;
    case ConfigureNotify:
      if (event.xconfigure.window == window_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        SettleLater(NowMs());
      }
      break;
    case MapNotify:
      if (event.xmap.window == window_) {
        mapped_ = true;
        if (!pointer_read_) {
          // Where the pointer rests as the window first shows: a move is
          // measured from there, though the server says nothing until the
          // pointer moves.
          pointer_read_ = true;
          Window root, child;
          int root_x, root_y, x, y;
          unsigned mask;
          if (picture_ && XQueryPointer(display_, picture_->frame(), &root, &child, &root_x,
                                        &root_y, &x, &y, &mask))
            events.PointerMoved(x - picture_->BorderPixels(), y - picture_->BorderPixels());
        }
        if (!checked_ && check_at_ < 0) {
          const std::int64_t now = NowMs();
          check_at_ = now + kSettleQuietMs;
          check_by_ = now + kSettleMostMs;
        }
      }
      break;
    case UnmapNotify:
      if (event.xunmap.window == window_) mapped_ = false;
      break;
    case PropertyNotify:
      if (event.xproperty.atom == atoms_[kNetWmState] || event.xproperty.atom == atoms_[kWmState]) {
        ReadState();
        SettleLater(NowMs());
      }
      break;
    case ButtonPress: {
      // X numbers the middle button 2 and the right one 3; the wheel and
      // further buttons are not buttons here.
      std::int16_t button;
      switch (event.xbutton.button) {
        case Button1:
          button = button::kLeft;
          break;
        case Button2:
          button = button::kMiddle;
          break;
        case Button3:
          button = button::kRight;
          break;
        default:
          return;
      }
      const unsigned state = event.xbutton.state;
      const std::int16_t shift =
          ShiftState(state & ShiftMask, state & ControlMask, state & Mod1Mask);
      events.MouseDown(button, shift, static_cast<float>(event.xbutton.x * twips_per_pixel_),
                       static_cast<float>(event.xbutton.y * twips_per_pixel_));
      break;
    }
    case KeyPress:
      events.KeyDown();
      break;
    case MotionNotify:
      // In pixels of the drawing area, inside the frame.
      events.PointerMoved(event.xmotion.x - picture_->BorderPixels(),
                          event.xmotion.y - picture_->BorderPixels());
      break;
    case ClientMessage:
      if (event.xclient.message_type == atoms_[kWmProtocols] &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms_[kWmDeleteWindow])
        Unload();
      break;
    default:
      break;
  }
}

int X11Form::Show(FormEvents& events) {
  events.Load();
  XMapWindow(display_, window_);
  shown_ = true;
  mapped_ = false;  // until the server says so
  XFlush(display_);

  // The loop's X11 part: Xlib's queue, the settle check's deadline, and
  // poll() on the connection and the ending signals' pipe.
  struct Loop final : LoopBackend {
    X11Form& form;
    FormEvents& events;
    Loop(X11Form& f, FormEvents& e) : form(f), events(e) {}
    bool DispatchPending() override {
      if (EndSignalCame()) form.Unload();
      // XPending flushes what we drew and reads what has come.
      while (!form.unloaded_ && XPending(form.display_) > 0) {
        XEvent event;
        XNextEvent(form.display_, &event);
        form.Dispatch(event, events);
      }
      return !form.unloaded_;
    }
    bool DueWork(std::int64_t now) override {
      if (form.check_at_ < 0 || now < form.check_at_) return false;
      form.AskAgainIfNotAsAsked();
      return true;
    }
    void Sleep(std::int64_t now, std::int64_t wait) override {
      const std::int64_t check = form.check_at_;
      if (check >= 0) wait = wait < 0 ? check - now : std::min(wait, check - now);
      pollfd p[2] = {{ConnectionNumber(form.display_), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
      poll(p, 2, PollTimeout(wait));
    }
  } loop(*this, events);
  RunEventLoop(loop, events, settings_.timer);
  return 0;
}

// --- the picture box ---

X11PictureBox::X11PictureBox(X11Form& form, const FormSettings::Picture& settings,
                             double twips_per_pixel)
    : PictureBox(settings.back_color, settings.sunken_border ? kSunkenFramePixels : 0,
                 twips_per_pixel),
      form_(form),
      display_(form.display()) {
  XSetWindowAttributes frame_attributes{};
  frame_attributes.background_pixmap = None;  // DrawFrame covers it all
  frame_attributes.event_mask = ExposureMask | ButtonPressMask | PointerMotionMask;
  frame_ = XCreateWindow(display_, form.window(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixmap | CWEventMask, &frame_attributes);
  // Persistent drawing off: the drawing area keeps no copy of what is drawn
  // on it; whatever is exposed shows its background colour again.
  XSetWindowAttributes canvas_attributes{};
  canvas_attributes.background_pixel = form.PixelOf(settings.back_color);
  canvas_attributes.backing_store = NotUseful;
  canvas_ =
      XCreateWindow(display_, frame_, BorderPixels(), BorderPixels(), 1, 1, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWBackingStore, &canvas_attributes);
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(display_, canvas_, GCGraphicsExposures, &values);
  SetWidth(settings.width);
  SetHeight(settings.height);
  XMapWindow(display_, canvas_);
  XMapWindow(display_, frame_);
}

X11PictureBox::~X11PictureBox() { XFreeGC(display_, gc_); }

void X11PictureBox::ResizePixels(int outer_width, int outer_height) {
  // X has no empty windows: the smallest is one pixel.
  XResizeWindow(display_, frame_, XSize(outer_width), XSize(outer_height));
  XResizeWindow(display_, canvas_, XSize(InnerWidth()), XSize(InnerHeight()));
}

void X11PictureBox::SetForeground(Color color) {
  if (has_foreground_ && color == foreground_) return;
  XSetForeground(display_, gc_, form_.PixelOf(color));
  foreground_ = color;
  has_foreground_ = true;
}

void X11PictureBox::Fill(Color color) {
  SetForeground(color);
  XFillRectangle(display_, canvas_, gc_, 0, 0, XSize(InnerWidth()), XSize(InnerHeight()));
}

void X11PictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  SetForeground(color);
  XDrawPoint(display_, canvas_, gc_, pixel.column, pixel.row);
  const auto now = std::chrono::steady_clock::now();
  if (!unflushed_) {
    unflushed_ = true;
    unflushed_since_ = now;
  } else if (now - unflushed_since_ >= kFlushAfter) {
    XFlush(display_);
    unflushed_ = false;
  }
}

void X11PictureBox::DrawFrame() {
  const int w = OuterWidthPixels(), h = OuterHeightPixels();
  if (BorderPixels() == 0 || w < 2 || h < 2) return;
  const auto fill = [&](Color c, int x, int y, int fw, int fh) {
    if (fw <= 0 || fh <= 0) return;
    SetForeground(c);
    XFillRectangle(display_, frame_, gc_, x, y, static_cast<unsigned>(fw),
                   static_cast<unsigned>(fh));
  };
  for (const FrameBand& band : SunkenFrame(w, h))
    fill(band.color, band.x, band.y, band.width, band.height);
}

void X11PictureBox::Repaint() {
  XClearWindow(display_, canvas_);
  DrawFrame();
}

}  // namespace

std::unique_ptr<Form> CreateX11Form(const FormSettings& settings) {
  return std::make_unique<X11Form>(settings);
}

}  // namespace toolkit
