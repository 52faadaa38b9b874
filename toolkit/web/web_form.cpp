// The web backend, on Emscripten: the program runs on one thread, in a
// dedicated worker the page starts, with no memory shared with the page. The
// form is the page's viewport; the picture box keeps the fills and points a
// pass makes and posts them to the page, which draws them on its canvas. The
// page posts its news (clicks, the viewport, visibility) to the worker, which
// takes them while it sleeps between passes and in a yield of no time after
// each pass; those are the only places the program yields (Asyncify, limited
// to the chains that lead to them). The layout of both is wire.h's.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/event_loop.h"
#include "toolkit/modifiers.h"
#include "toolkit/platform.h"
#include "toolkit/sunken_frame.h"
#include "toolkit/web/wire.h"

using toolkit::web_wire::News;

// The worker's side of the page's messages (worker_pre.js): the oldest piece
// of news (`states_only`: of the page's state, the clicks left queued), and a
// sleep that ends at the deadline or as soon as news comes.
// clang-format off
EM_JS(int, lorventi_take_news, (News* news, int states_only), {
  return lorventiTakeNews(news, states_only);
});
EM_JS(void, lorventi_sleep, (double ms), {
  return Asyncify.handleSleep(function(wakeUp) { lorventiSleep(ms, wakeUp); });
});
EM_JS(void, lorventi_post_frame, (const std::uint32_t* ops, int words, int width, int height), {
  lorventiPostFrame(ops, words, width, height);
});
EM_JS(void, lorventi_post_background, (int red, int green, int blue), {
  postMessage({ background: 'rgb(' + red + ',' + green + ',' + blue + ')' });
});
EM_JS(void, lorventi_mark, (int done), {
  lorventiMark(done);
});
// clang-format on

namespace toolkit {
namespace {

// CSS pixels are the logical pixels, at any device ratio.
constexpr double kTwipsPerCssPixel = kTwipsPerNormalPixel;
// During a pass, what changed is posted at most this often, by the
// worker's clock (about one animation frame); and at the pass's end.
constexpr double kPostEveryMs = 16;

// The page's drawing commands (wire.h; present.js reads them).
using web_wire::FillCommand;
using web_wire::kFill;
using web_wire::kPoint;
using web_wire::PointCommand;

class WebPictureBox final : public PictureBox {
 public:
  WebPictureBox(const FormSettings::Picture& settings, double twips_per_pixel);

  void Repaint();
  void SetRatio(double ratio) { SetTwipsPerPixel(kTwipsPerCssPixel / ratio); }
  // Posts what has been drawn since the last post; `soon`: only if the
  // last post is a frame's time ago.
  void Post(bool soon = false);

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  static std::uint32_t Rgba(Color c) { return 0xFF000000u | c; }  // R, G, B, A in memory
  void FillRect(std::uint32_t rgba, int x, int y, int w, int h);
  void DrawFrame();
  template <typename Command>
  void Append(const Command& command) {
    const std::size_t at = ops_.size();
    ops_.resize(at + sizeof(Command) / sizeof(std::uint32_t));
    std::memcpy(ops_.data() + at, &command, sizeof(Command));
  }

  int width_ = 0, height_ = 0;  // device pixels
  std::vector<std::uint32_t> ops_;
  // What ops_ holds is a resize's own fill and nothing drawn after it: a
  // further resize before anything is drawn replaces it unseen.
  bool only_resized_ = false;
  double posted_at_ = 0;
};

// NOTE: Asyncify (Emscripten) instruments only the functions it is told of,
// by name. The loop calls the backend's TickDone and Sleep, which yield,
// through a LoopBackend&: as the first base, LoopBackend needs no
// this-adjusting thunk, which would carry its own copy of the call, not be
// instrumented, and so run again what came before the yield when the stack
// is rewound (web.asyncify looks for any such copy).
class WebForm final : LoopBackend, public Form {
 public:
  explicit WebForm(const FormSettings& settings);

  FormState WindowState() const override {
    return hidden_ ? FormState::kMinimized : FormState::kMaximized;
  }
  // A page can neither minimise nor restore itself: it is the viewport.
  void SetWindowState(FormState) override {}
  float Width() const override { return static_cast<float>(width_ * TwipsPerPixel()); }
  float Height() const override { return static_cast<float>(height_ * TwipsPerPixel()); }
  PictureBox& Picture() override { return picture_; }
  void Refresh() override { picture_.Repaint(); }
  void Unload() override { unloaded_ = true; }
  int Show(FormEvents& events) override;

 private:
  double TwipsPerPixel() const { return kTwipsPerCssPixel / ratio_; }
  // The page's state, not its clicks: whether `news` was of it.
  bool TakeState(const News& news);
  void TakeViewport(const News& news);
  // The shared loop's part: the news the page has sent, and a sleep until
  // more comes.
  bool DispatchPending() override;
  void TickStarts() override { lorventi_mark(0); }
  // A pass that ends after the next tick is due goes straight on to it; the
  // yield of no time here lets the page's news in between all the same (it
  // reaches the worker only when the worker yields).
  void TickDone() override {
    picture_.Post();
    lorventi_mark(1);
    lorventi_sleep(0);
  }
  void Sleep(std::int64_t now_ms, std::int64_t wait_ms) override;

  FormEvents* events_ = nullptr;
  const FormSettings& settings_;
  int width_ = 1, height_ = 1;  // device pixels
  double ratio_ = 1;
  bool hidden_ = false;
  bool unloaded_ = false;
  WebPictureBox picture_;
};

WebForm::WebForm(const FormSettings& settings)
    : settings_(settings), picture_(settings.picture, kTwipsPerCssPixel) {
  // The program starts once the page has sent its viewport (worker_pre.js
  // holds main back until then), so the first piece of news is it. Only the
  // page's state is taken here: a click made while the program loaded waits
  // in the queue for the loop, which answers it once the form is shown.
  News news;
  while (lorventi_take_news(&news, 1)) TakeState(news);
}

bool WebForm::TakeState(const News& news) {
  if (news.kind == News::kViewport)
    TakeViewport(news);
  else if (news.kind == News::kVisibility)
    hidden_ = news.hidden != 0;
  else
    return false;
  return true;
}

void WebForm::TakeViewport(const News& news) {
  const double ratio = news.ratio > 0 ? news.ratio : 1;
  width_ = std::max(1, static_cast<int>(std::lround(news.css_width * ratio)));
  height_ = std::max(1, static_cast<int>(std::lround(news.css_height * ratio)));
  if (ratio != ratio_) {
    ratio_ = ratio;
    picture_.SetRatio(ratio);
  }
}

int WebForm::Show(FormEvents& events) {
  // What the page shows round the canvas: the form's own background.
  const Color back = settings_.back_color;
  lorventi_post_background(Red(back), Green(back), Blue(back));
  events.Load();
  picture_.Repaint();
  picture_.Post();
  events_ = &events;
  RunEventLoop(*this, events, settings_.timer);
  return 0;
}

bool WebForm::DispatchPending() {
  // Clicks in the order they came, each answered before the next is taken;
  // the viewport is a state, the latest one wins.
  News news;
  while (!unloaded_ && lorventi_take_news(&news, 0)) {
    if (TakeState(news) || news.kind != News::kClick) continue;
    // The DOM numbers the left button 0, the middle one 1 and the right one
    // 2; further buttons (back, forward) are not buttons here. A tap on a
    // touch screen comes as a left mousedown too.
    static constexpr std::int16_t kButtons[] = {button::kLeft, button::kMiddle, button::kRight};
    if (news.button < 0 || news.button > 2) continue;
    events_->MouseDown(kButtons[news.button],
                       ShiftState(news.shift != 0, news.ctrl != 0, news.alt != 0), 0, 0);
    // A repaint or a click's drawing shows now, not at the next pass.
    picture_.Post();
  }
  return !unloaded_;
}

void WebForm::Sleep(std::int64_t, std::int64_t wait_ms) {
  lorventi_sleep(wait_ms < 0 ? 60'000.0 : static_cast<double>(wait_ms));
}

// --- the picture box ---

WebPictureBox::WebPictureBox(const FormSettings::Picture& settings, double twips_per_pixel)
    : PictureBox(settings.back_color, settings.sunken_border ? kSunkenFramePixels : 0,
                 twips_per_pixel) {}

void WebPictureBox::Post(bool soon) {
  if (ops_.empty() || width_ == 0) return;
  const double now = emscripten_get_now();
  if (soon && now - posted_at_ < kPostEveryMs) return;
  posted_at_ = now;
  lorventi_post_frame(ops_.data(), static_cast<int>(ops_.size()), width_, height_);
  ops_.clear();
  only_resized_ = false;
}

void WebPictureBox::ResizePixels(int outer_width, int outer_height) {
  // What was drawn at the old size goes first: a frame's commands are for
  // one size. A viewport change comes as a new width, then a new height:
  // the size between them is never drawn in, so it is never posted (the
  // page would reallocate its canvas for it).
  if (!only_resized_) Post();
  width_ = std::max(outer_width, 1);
  height_ = std::max(outer_height, 1);
  ops_.clear();
  FillRect(Rgba(BackColor()), 0, 0, width_, height_);
  DrawFrame();
  only_resized_ = true;
}

void WebPictureBox::FillRect(std::uint32_t rgba, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  only_resized_ = false;
  Append(FillCommand{.op = kFill,
                     .x = static_cast<std::uint32_t>(x),
                     .y = static_cast<std::uint32_t>(y),
                     .width = static_cast<std::uint32_t>(w),
                     .height = static_cast<std::uint32_t>(h),
                     .rgba = rgba});
}

void WebPictureBox::DrawFrame() {
  const int w = OuterWidthPixels(), h = OuterHeightPixels();
  if (BorderPixels() == 0 || w < 2 || h < 2) return;
  for (const FrameBand& band : SunkenFrame(w, h))
    FillRect(Rgba(band.color), band.x, band.y, band.width, band.height);
}

void WebPictureBox::Fill(Color color) {
  if (width_ == 0) return;
  // The clear goes at once, as its own frame of fills (not the pixels): the
  // whole screen and the frame again, which browsers fill faster than the
  // drawing area alone (a fill of a whole canvas is a clear to them).
  if (BorderPixels() > 0) {
    FillRect(Rgba(color), 0, 0, width_, height_);
    DrawFrame();
  } else {
    FillRect(Rgba(color), 0, 0, InnerWidth(), InnerHeight());
  }
  Post();
}

void WebPictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  only_resized_ = false;
  Append(PointCommand{.op = kPoint,
                      .x = static_cast<std::uint32_t>(BorderPixels() + pixel.column),
                      .y = static_cast<std::uint32_t>(BorderPixels() + pixel.row),
                      .rgba = Rgba(color)});
  Post(true);
}

void WebPictureBox::Repaint() {
  if (width_ == 0) return;
  // It covers everything: what was not sent yet need not go.
  ops_.clear();
  FillRect(Rgba(BackColor()), BorderPixels(), BorderPixels(), InnerWidth(), InnerHeight());
  DrawFrame();
}

}  // namespace

std::unique_ptr<Form> CreateForm(const FormSettings& settings) {
  return std::make_unique<WebForm>(settings);
}

}  // namespace toolkit
