// The picture box on a drawable: fills, points and the sunken frame.
#include "toolkit/x11/x11_picture_box.h"

#include "toolkit/sunken_frame.h"
#include "toolkit/x11/x11_display.h"

namespace toolkit::x11 {
namespace {

// Points are flushed once the oldest of them has waited this long, so the
// sky builds up on screen as it is drawn without a write for every point.
constexpr auto kFlushAfter = std::chrono::microseconds(500);

GC NewGc(Display* display, Drawable drawable) {
  XGCValues values{};
  values.graphics_exposures = False;
  return XCreateGC(display, drawable, GCGraphicsExposures, &values);
}

}  // namespace

std::unique_ptr<PictureBox> PictureBox::Framed(Display* display, Colours& colours, Window parent,
                                               const FormSettings::Picture& settings,
                                               double twips_per_pixel) {
  const int border = settings.sunken_border ? kSunkenFramePixels : 0;
  XSetWindowAttributes frame_attributes{};
  frame_attributes.background_pixmap = None;  // DrawFrame covers it all
  frame_attributes.event_mask = ExposureMask | ButtonPressMask | PointerMotionMask;
  const Window frame = XCreateWindow(display, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixmap | CWEventMask, &frame_attributes);
  // Persistent drawing off: the drawing area keeps no copy of what is drawn
  // on it; whatever is exposed shows its background colour again.
  XSetWindowAttributes canvas_attributes{};
  canvas_attributes.background_pixel = colours.Pixel(settings.back_color);
  canvas_attributes.backing_store = NotUseful;
  const Window canvas =
      XCreateWindow(display, frame, border, border, 1, 1, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWBackingStore, &canvas_attributes);
  auto box = std::make_unique<PictureBox>(display, colours, frame, canvas, settings.back_color,
                                          border, twips_per_pixel);
  box->SetWidth(settings.width);
  box->SetHeight(settings.height);
  XMapWindow(display, canvas);
  XMapWindow(display, frame);
  return box;
}

std::unique_ptr<PictureBox> PictureBox::Hosted(Display* display, Colours& colours, Window window,
                                               Color back_color, double twips_per_pixel) {
  return std::make_unique<PictureBox>(display, colours, 0, window, back_color, 0, twips_per_pixel);
}

PictureBox::PictureBox(Display* display, Colours& colours, Window frame, Drawable canvas,
                       Color back_color, int border_pixels, double twips_per_pixel)
    : toolkit::PictureBox(back_color, border_pixels, twips_per_pixel),
      display_(display),
      colours_(colours),
      frame_(frame),
      canvas_(canvas),
      gc_(NewGc(display, canvas)) {}

PictureBox::~PictureBox() { XFreeGC(display_, gc_); }

void PictureBox::ResizePixels(int outer_width, int outer_height) {
  if (frame_ == 0) return;
  XResizeWindow(display_, frame_, XSize(outer_width), XSize(outer_height));
  XResizeWindow(display_, canvas_, XSize(InnerWidth()), XSize(InnerHeight()));
}

void PictureBox::SetForeground(Color color) {
  if (has_foreground_ && color == foreground_) return;
  XSetForeground(display_, gc_, colours_.Pixel(color));
  foreground_ = color;
  has_foreground_ = true;
}

void PictureBox::FillArea(Color color, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  SetForeground(color);
  XFillRectangle(display_, canvas_, gc_, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
}

void PictureBox::Fill(Color color) {
  // A framed drawing area is a window, one pixel at the least.
  if (frame_ != 0) {
    FillArea(color, 0, 0, XSize(InnerWidth()), XSize(InnerHeight()));
  } else {
    FillArea(color, 0, 0, InnerWidth(), InnerHeight());
  }
}

void PictureBox::Plot(float, float, Pixel pixel, Color color) {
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

void PictureBox::DrawFrame() {
  const int w = OuterWidthPixels(), h = OuterHeightPixels();
  if (frame_ == 0 || BorderPixels() == 0 || w < 2 || h < 2) return;
  const auto fill = [&](Color c, int x, int y, int fw, int fh) {
    if (fw <= 0 || fh <= 0) return;
    SetForeground(c);
    XFillRectangle(display_, frame_, gc_, x, y, static_cast<unsigned>(fw),
                   static_cast<unsigned>(fh));
  };
  for (const FrameBand& band : SunkenFrame(w, h))
    fill(band.color, band.x, band.y, band.width, band.height);
}

}  // namespace toolkit::x11
