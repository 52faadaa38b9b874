// The X11 form, on Xlib: a top-level window of our own that covers its
// monitor, with the picture box inside it (x11_picture_box), and the timer a
// deadline the event loop sleeps towards (x11_loop). What the window manager
// is asked, and how, is x11_window_manager's.
#include <X11/Xlib.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "toolkit/linux/linux_forms.h"
#include "toolkit/modifiers.h"
#include "toolkit/run_time.h"
#include "toolkit/x11/x11_atoms.h"
#include "toolkit/x11/x11_colours.h"
#include "toolkit/x11/x11_display.h"
#include "toolkit/x11/x11_loop.h"
#include "toolkit/x11/x11_monitors.h"
#include "toolkit/x11/x11_picture_box.h"
#include "toolkit/x11/x11_window_manager.h"

namespace toolkit {
namespace {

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

 private:
  void Dispatch(const XEvent& event, FormEvents& events);
  void ButtonPressed(const XButtonEvent& event, FormEvents& events);

  const FormSettings& settings_;
  Display* display_;
  int screen_;
  x11::Monitor monitor_;  // the one it belongs to: all it knows of the screen
  x11::Atoms atoms_;
  x11::WindowManager wm_;
  double twips_per_pixel_;
  x11::Colours colours_;
  int normal_x_, normal_y_, normal_width_, normal_height_;
  Window window_ = 0;
  std::unique_ptr<x11::PictureBox> picture_;

  // What the window system says of the window.
  int width_, height_;
  bool shown_ = false;
  bool mapped_ = false;
  x11::WmState state_;
  FormState requested_ = FormState::kNormal;  // until it is shown
  bool unloaded_ = false;
  bool pointer_read_ = false;  // where it rests, at the first map
  x11::SettleCheck settle_;
};

X11Form::X11Form(const FormSettings& settings)
    : settings_(settings),
      display_(x11::OpenDisplay()),
      screen_(DefaultScreen(display_)),
      monitor_(x11::ProgramMonitor(display_, screen_)),
      atoms_(display_),
      wm_(display_, screen_, atoms_),
      twips_per_pixel_(x11::TwipsPerPixel(display_)),
      colours_(display_, DefaultVisual(display_, screen_), DefaultColormap(display_, screen_)) {
  // The normal-size window, for a window manager that ever restores it. Its
  // place also tells a window manager which monitor it belongs on.
  normal_width_ = x11::XSize(std::lround(settings.client_width / twips_per_pixel_));
  normal_height_ = x11::XSize(std::lround(settings.client_height / twips_per_pixel_));
  const x11::Point place = settings.center_on_screen
                               ? x11::CentredOn(monitor_, normal_width_, normal_height_)
                               : x11::Point{monitor_.x, monitor_.y};
  normal_x_ = x11::XPosition(place.x);
  normal_y_ = x11::XPosition(place.y);
  width_ = normal_width_;
  height_ = normal_height_;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = colours_.Pixel(settings.back_color);
  // Keys reach the form from wherever the focus is within it, for a form
  // that answers any input; the program ignores them.
  attributes.event_mask = StructureNotifyMask | PropertyChangeMask | KeyPressMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen_), normal_x_, normal_y_,
                          normal_width_, normal_height_, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  wm_.SetProperties(window_, settings, normal_x_, normal_y_, normal_width_, normal_height_);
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
  picture_ =
      x11::PictureBox::Framed(display_, colours_, window_, settings.picture, twips_per_pixel_);
  SetWindowState(settings.window_state);
}

X11Form::~X11Form() {
  picture_.reset();
  if (!unloaded_) XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

FormState X11Form::WindowState() const {
  if (!shown_) return requested_;
  if (!mapped_ || state_.iconic || state_.hidden) return FormState::kMinimized;
  if (state_.fullscreen || (state_.maximized_vert && state_.maximized_horz))
    return FormState::kMaximized;
  return FormState::kNormal;
}

void X11Form::SetWindowState(FormState state) {
  if (shown_) {
    wm_.AskState(window_, state, monitor_);
    return;
  }
  requested_ = state;
  wm_.HintState(window_, state, !settings_.show_in_taskbar, monitor_);
  if (state == FormState::kMaximized) {
    // However it is made fullscreen it will be as large as its monitor;
    // until the server says so, that is the size it has.
    width_ = monitor_.width;
    height_ = monitor_.height;
  }
}

void X11Form::Refresh() {
  XClearWindow(display_, window_);
  XClearWindow(display_, picture_->canvas());
  picture_->DrawFrame();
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
        settle_.Changed(NowMs());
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
        settle_.Mapped(NowMs());
      }
      break;
    case UnmapNotify:
      if (event.xunmap.window == window_) mapped_ = false;
      break;
    case PropertyNotify:
      if (event.xproperty.atom == atoms_[x11::kNetWmState] ||
          event.xproperty.atom == atoms_[x11::kWmState]) {
        state_ = wm_.ReadState(window_);
        settle_.Changed(NowMs());
      }
      break;
    case ButtonPress:
      ButtonPressed(event.xbutton, events);
      break;
    case KeyPress:
      events.KeyDown();
      break;
    case MotionNotify:
      // In pixels of the drawing area, inside the frame.
      events.PointerMoved(event.xmotion.x - picture_->BorderPixels(),
                          event.xmotion.y - picture_->BorderPixels());
      break;
    case ClientMessage:
      if (event.xclient.message_type == atoms_[x11::kWmProtocols] &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms_[x11::kWmDeleteWindow])
        Unload();
      break;
    default:
      break;
  }
}

void X11Form::ButtonPressed(const XButtonEvent& event, FormEvents& events) {
  // X numbers the middle button 2 and the right one 3; the wheel and
  // further buttons are not buttons here.
  std::int16_t button;
  switch (event.button) {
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
  const unsigned state = event.state;
  const std::int16_t shift = ShiftState(state & ShiftMask, state & ControlMask, state & Mod1Mask);
  events.MouseDown(button, shift, static_cast<float>(event.x * twips_per_pixel_),
                   static_cast<float>(event.y * twips_per_pixel_));
}

int X11Form::Show(FormEvents& events) {
  events.Load();
  XMapWindow(display_, window_);
  shown_ = true;
  mapped_ = false;  // until the server says so
  XFlush(display_);

  // Beside the events: the settle check's deadline.
  struct Loop final : x11::DisplayLoop {
    X11Form& form;
    FormEvents& events;
    Loop(X11Form& f, FormEvents& e) : DisplayLoop(f.display_), form(f), events(e) {}
    void Dispatch(const XEvent& event) override { form.Dispatch(event, events); }
    bool Unloaded() const override { return form.unloaded_; }
    void Unload() override { form.Unload(); }
    bool DueWork(std::int64_t now) override {
      if (!form.settle_.Due(now)) return false;
      form.settle_.Done();
      if (form.requested_ == FormState::kMaximized && form.mapped_ && !form.state_.iconic &&
          !form.state_.hidden)
        form.wm_.AskAgainIfNotAsAsked(form.window_, !form.settings_.show_in_taskbar, form.state_);
      return true;
    }
    void Sleep(std::int64_t now, std::int64_t wait) override {
      DisplayLoop::Sleep(now, form.settle_.Wait(now, wait));
    }
  } loop(*this, events);
  RunEventLoop(loop, events, settings_.timer);
  return 0;
}

}  // namespace

std::unique_ptr<Form> CreateX11Form(const FormSettings& settings) {
  return std::make_unique<X11Form>(settings);
}

}  // namespace toolkit
