// The X11 backend's form in a window it did not create: a screen saver
// daemon's window, or the root. The window is the form and its picture box at
// once, with no frame; we never map, move or resize it, and take no input
// from it: the daemon does. Its size is followed, so the next pass fits it.
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "toolkit/linux/linux_forms.h"
#include "toolkit/posix/end_signals.h"
#include "toolkit/run_time.h"
#include "toolkit/x11/x11_colours.h"
#include "toolkit/x11/x11_display.h"
#include "toolkit/x11/x11_loop.h"
#include "toolkit/x11/x11_picture_box.h"

namespace toolkit {
namespace {

// The window as it was given, or else its id in hex.
std::string WindowName(Window window, const std::string& written) {
  if (!written.empty()) return written;
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
  return id;
}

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

 private:
  void Dispatch(const XEvent& event);

  const FormSettings& settings_;
  Display* display_;
  Window window_;
  double twips_per_pixel_;
  x11::Colours colours_;
  int width_ = 1, height_ = 1;
  std::unique_ptr<x11::PictureBox> picture_;
  bool unloaded_ = false;
};

HostedForm::HostedForm(const FormSettings& settings, const Host& host)
    : settings_(settings),
      display_(x11::OpenDisplay()),
      window_(host.kind == Host::Kind::kRoot ? DefaultRootWindow(display_)
                                             : static_cast<Window>(host.window)),
      twips_per_pixel_(x11::TwipsPerPixel(display_)) {
  // A window that is not there at all is said to be so; once it has been
  // found, an error on it means it has gone.
  XWindowAttributes attributes;
  bool found = false;
  x11::NoErrorIn(display_,
                 [&] { found = XGetWindowAttributes(display_, window_, &attributes) != 0; });
  const std::string name = WindowName(window_, host.written);
  if (!found) Fail(Text("no window %s on display \"%s\"", {name, DisplayString(display_)}));
  x11::SetHostedWindow(window_, name, EndSignalFlag());
  // Whatever the daemon made it with: its visual and colour map, not the
  // screen's defaults.
  colours_ = x11::Colours(
      display_, attributes.visual,
      attributes.colormap ? attributes.colormap : DefaultColormapOfScreen(attributes.screen));
  width_ = attributes.width;
  height_ = attributes.height;
  // Its size, its end and what is uncovered of it; no input.
  XSelectInput(display_, window_, StructureNotifyMask | ExposureMask);
  picture_ = x11::PictureBox::Hosted(display_, colours_, window_, settings.picture.back_color,
                                     twips_per_pixel_);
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

  struct Loop final : x11::DisplayLoop {
    HostedForm& form;
    explicit Loop(HostedForm& f) : DisplayLoop(f.display_), form(f) {}
    void Dispatch(const XEvent& event) override { form.Dispatch(event); }
    bool Unloaded() const override { return form.unloaded_; }
    void Unload() override { form.Unload(); }
  } loop(*this);
  RunEventLoop(loop, events, settings_.timer);
  return 0;
}

}  // namespace

std::unique_ptr<Form> CreateX11Form(const FormSettings& settings, const Host& host) {
  if (host.kind == Host::Kind::kOwnWindow) return CreateX11Form(settings);
  return std::make_unique<HostedForm>(settings, host);
}

}  // namespace toolkit
