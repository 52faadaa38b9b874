// The X11 backend's form in a window it did not create: a screen saver
// daemon's window, or the root. The window is the form and its picture box at
// once, with no frame; we never map, move or resize it, and take no input
// from it: the daemon does. Its size is followed, so the next pass fits it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "toolkit/event_loop.h"
#include "toolkit/linux/linux_forms.h"
#include "toolkit/posix/end_signals.h"
#include "toolkit/run_time.h"
#include "toolkit/x11/x11_display.h"

namespace toolkit {
namespace {

constexpr auto kFlushAfter = std::chrono::microseconds(500);

// The window as it was given, or else its id in hex.
std::string WindowName(Window window, const std::string& written) {
  if (!written.empty()) return written;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
  return id;
}

class HostedForm;

class HostedPictureBox final : public PictureBox {
 public:
  HostedPictureBox(HostedForm& form, Color back_color, double twips_per_pixel);
  ~HostedPictureBox() override;

  void FillArea(Color color, int x, int y, int width, int height);

 protected:
  void ResizePixels(int, int) override {}  // the window's size is not ours to set
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  void SetForeground(Color color);

  HostedForm& form_;
  GC gc_;
  Color foreground_ = 0;
  bool has_foreground_ = false;
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point unflushed_since_;
};

class HostedForm final : public Form {
 public:
  HostedForm(const FormSettings& settings, const Host& host);
  ~HostedForm() override;

  // It covers what it is given, which is as large as it gets.
  FormState WindowState() const override { return FormState::kMaximized; }
  void SetWindowState(FormState) override {}
  float Width() const override { return static_cast<float>(width_ * twips_per_pixel_); }
  float Height() const override { return static_cast<float>(height_ * twips_per_pixel_); }
  PictureBox& Picture() override { return *picture_; }
  void Refresh() override { picture_->FillArea(picture_->BackColor(), 0, 0, width_, height_); }
  void Unload() override { unloaded_ = true; }
  int Show(FormEvents& events) override;

  Display* display() const { return display_; }
  Window window() const { return window_; }
  unsigned long PixelOf(Color color) {
    return x11::PixelFor(display_, visual_, colormap_, cells_, color);
  }

 private:
  void Dispatch(const XEvent& event);

  const FormSettings& settings_;
  Display* display_;
  Window window_;
  Visual* visual_ = nullptr;
  Colormap colormap_ = 0;
  std::map<Color, unsigned long> cells_;
  double twips_per_pixel_ = 15;
  int width_ = 1, height_ = 1;
  std::unique_ptr<HostedPictureBox> picture_;
  bool unloaded_ = false;
};

HostedForm::HostedForm(const FormSettings& settings, const Host& host) : settings_(settings) {
  // NOTE: as for a window of our own, a display gone mid-write must be an
  // error Xlib reports, not SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(x11::OnIoError);
  XSetErrorHandler(x11::OnProtocolError);
  display_ = XOpenDisplay(nullptr);
  if (!display_) Fail(Text("cannot open display \"%s\"", {XDisplayName(nullptr)}));
  window_ = host.kind == Host::Kind::kRoot ? DefaultRootWindow(display_)
                                           : static_cast<Window>(host.window);
  twips_per_pixel_ = x11::TwipsPerPixel(display_);

  // A window that is not there at all is said to be so; once it has been
  // found, an error on it means it has gone.
  XWindowAttributes attributes;
  XSync(display_, False);
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const bool found = XGetWindowAttributes(display_, window_, &attributes) != 0;
  XSync(display_, False);
  XSetErrorHandler(previous);
  const std::string name = WindowName(window_, host.written);
  if (!found) Fail(Text("no window %s on display \"%s\"", {name, DisplayString(display_)}));
  x11::SetHostedWindow(window_, name, EndSignalFlag());
  // Whatever the daemon made it with: its visual and colour map, not the
  // screen's defaults.
  visual_ = attributes.visual;
  colormap_ =
      attributes.colormap ? attributes.colormap : DefaultColormapOfScreen(attributes.screen);
  width_ = attributes.width;
  height_ = attributes.height;
  // Its size, its end and what is uncovered of it; no input.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  picture_ =
      std::make_unique<HostedPictureBox>(*this, settings.picture.back_color, twips_per_pixel_);
  XSync(display_, False);
}

HostedForm::~HostedForm() {
  picture_.reset();
  XSync(display_, False);
  XCloseDisplay(display_);
}

void HostedForm::Dispatch(const XEvent& event) {
  switch (event.type) {
    case ConfigureNotify:
      // The form's size, which the next pass fits the picture box to.
      if (event.xconfigure.window == window_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
      }
      break;
    case Expose:
      // What is uncovered shows the background until the next pass.
      if (event.xexpose.window == window_)
        picture_->FillArea(picture_->BackColor(), event.xexpose.x, event.xexpose.y,
                           event.xexpose.width, event.xexpose.height);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window_) x11::HostedWindowGone();
      break;
    default:
      break;
  }
}

int HostedForm::Show(FormEvents& events) {
  events.Load();
  // The window shows the form's colour from the start, as a window of our
  // own would.
  Refresh();
  XFlush(display_);

  // The loop's part here: Xlib's queue and the ending signals' pipe, and
  // poll() on both.
  struct Loop final : LoopBackend {
    HostedForm& form;
    explicit Loop(HostedForm& f) : form(f) {}
    bool DispatchPending() override {
      if (EndSignalCame()) form.Unload();
      while (!form.unloaded_ && XPending(form.display_) > 0) {
        XEvent event;
        XNextEvent(form.display_, &event);
        form.Dispatch(event);
      }
      return !form.unloaded_;
    }
    void Sleep(std::int64_t, std::int64_t wait) override {
      pollfd p[2] = {{ConnectionNumber(form.display_), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
      poll(p, 2, PollTimeout(wait));
    }
  } loop(*this);
  RunEventLoop(loop, events, settings_.timer);
  return 0;
}

// --- the picture box: the window itself ---

GC NewGc(Display* display, Window window) {
  XGCValues values{};
  values.graphics_exposures = False;
  return XCreateGC(display, window, GCGraphicsExposures, &values);
}

HostedPictureBox::HostedPictureBox(HostedForm& form, Color back_color, double twips_per_pixel)
    : PictureBox(back_color, 0, twips_per_pixel),
      form_(form),
      gc_(NewGc(form.display(), form.window())) {}

HostedPictureBox::~HostedPictureBox() { XFreeGC(form_.display(), gc_); }

void HostedPictureBox::SetForeground(Color color) {
  if (has_foreground_ && color == foreground_) return;
  XSetForeground(form_.display(), gc_, form_.PixelOf(color));
  foreground_ = color;
  has_foreground_ = true;
}

void HostedPictureBox::FillArea(Color color, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  SetForeground(color);
  XFillRectangle(form_.display(), form_.window(), gc_, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
}

void HostedPictureBox::Fill(Color color) { FillArea(color, 0, 0, InnerWidth(), InnerHeight()); }

void HostedPictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  SetForeground(color);
  XDrawPoint(form_.display(), form_.window(), gc_, pixel.column, pixel.row);
  const auto now = std::chrono::steady_clock::now();
  if (!unflushed_) {
    unflushed_ = true;
    unflushed_since_ = now;
  } else if (now - unflushed_since_ >= kFlushAfter) {
    XFlush(form_.display());
    unflushed_ = false;
  }
}

}  // namespace

std::unique_ptr<Form> CreateX11Form(const FormSettings& settings, const Host& host) {
  if (host.kind == Host::Kind::kOwnWindow) return CreateX11Form(settings);
  return std::make_unique<HostedForm>(settings, host);
}

}  // namespace toolkit
