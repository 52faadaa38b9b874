// The web backend, on Emscripten: the program's one thread is a worker
// (main runs there, proxied off the page's thread); the form is the browser's
// viewport and the picture box a framebuffer in the shared wasm memory, which
// the page's own script presents on an animation frame, copying only the
// tiles that changed. Events reach the worker through a small inbox that the
// page's thread fills from html5.h callbacks and the worker sleeps on.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/event_loop.h"
#include "toolkit/modifiers.h"
#include "toolkit/platform.h"
#include "toolkit/sunken_frame.h"

namespace toolkit {
namespace {

// CSS pixels are the logical pixels, 15 twips each at any device ratio.
constexpr double kTwipsPerCssPixel = 15;
// The framebuffer's damage is kept per square of this many device pixels.
constexpr int kTile = 32;

// The framebuffer as the page's presenter reads it (present.js knows this
// layout: 32-bit words, then the ratio as a double at byte 32).
struct alignas(8) SharedScreen {
  std::atomic<std::int32_t> lock{0};       // 1 while one side resizes or copies
  std::atomic<std::int32_t> requested{0};  // a frame is asked for, not yet shown
  std::int32_t width = 0, height = 0;      // device pixels
  std::uint32_t pixels = 0;                // address of the RGBA rows
  std::uint32_t tiles = 0;                 // address of one damage byte a tile
  std::int32_t tile_columns = 0, tile_rows = 0;
  double ratio = 1;  // device pixels per CSS pixel the buffer was sized for
};
static_assert(sizeof(SharedScreen) == 40);

// What the page's thread tells the worker. Clicks queue in arrival order;
// the viewport is a state, the latest one wins. `wake` is the word the
// worker sleeps on: it changes with every news.
struct Inbox {
  struct Click {
    std::int16_t button, shift;
  };
  static constexpr std::uint32_t kSlots = 64;

  std::atomic<std::uint32_t> wake{0};
  std::atomic<std::uint32_t> head{0};  // written by the page's thread
  std::atomic<std::uint32_t> tail{0};  // written by the worker
  Click clicks[kSlots]{};
  std::atomic<std::int32_t> css_width{0}, css_height{0};
  std::atomic<double> ratio{1};
  std::atomic<bool> hidden{false};

  void Wake() {
    wake.fetch_add(1);
    emscripten_futex_wake(&wake, 1);
  }
};

Inbox g_inbox;

// --- on the page's thread ---

void SampleViewport() {
  g_inbox.css_width.store(EM_ASM_INT({ return innerWidth; }));
  g_inbox.css_height.store(EM_ASM_INT({ return innerHeight; }));
  g_inbox.ratio.store(emscripten_get_device_pixel_ratio());
  EmscriptenVisibilityChangeEvent visibility{};
  if (emscripten_get_visibility_status(&visibility) == EMSCRIPTEN_RESULT_SUCCESS)
    g_inbox.hidden.store(visibility.hidden);
}

EM_BOOL OnMouseDown(int, const EmscriptenMouseEvent* e, void*) {
  // The DOM numbers the left button 0, the middle one 1 and the right one 2;
  // further buttons (back, forward) are not buttons here. A tap on a touch
  // screen comes as a left mousedown too (the compatibility mouse events).
  std::int16_t button;
  switch (e->button) {
    case 0:
      button = button::kLeft;
      break;
    case 1:
      button = button::kMiddle;
      break;
    case 2:
      button = button::kRight;
      break;
    default:
      return EM_TRUE;
  }
  const std::int16_t shift = ShiftState(e->shiftKey, e->ctrlKey, e->altKey);
  const std::uint32_t head = g_inbox.head.load();
  if (head - g_inbox.tail.load() < Inbox::kSlots) {
    g_inbox.clicks[head % Inbox::kSlots] = {button, shift};
    g_inbox.head.store(head + 1);
    g_inbox.Wake();
  }
  // Handled: no selection, no drag, no middle-button autoscroll.
  return EM_TRUE;
}

EM_BOOL OnResize(int, const EmscriptenUiEvent*, void*) {
  SampleViewport();
  g_inbox.Wake();
  return EM_FALSE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  g_inbox.hidden.store(e->hidden);
  g_inbox.Wake();
  return EM_FALSE;
}

// --- on the worker ---

class WebForm;

class WebPictureBox final : public PictureBox {
 public:
  WebPictureBox(const FormSettings::Picture& settings, double twips_per_pixel);

  void Repaint();
  void SetRatio(double ratio) {
    ratio_ = ratio;
    SetTwipsPerPixel(kTwipsPerCssPixel / ratio);
  }
  SharedScreen* screen() { return &screen_; }

 protected:
  void ResizePixels(int outer_width, int outer_height) override;
  void Fill(Color color) override;
  void Plot(float x, float y, Pixel pixel, Color color) override;

 private:
  static std::uint32_t Rgba(Color c) { return 0xFF000000u | c; }  // R, G, B, A in memory
  void FillRect(std::uint32_t rgba, int x, int y, int w, int h);
  void DrawFrame();
  void Damage(int x, int y) {
    std::atomic<std::uint8_t>& tile = tiles_[(y / kTile) * screen_.tile_columns + x / kTile];
    if (!tile.load(std::memory_order_relaxed)) tile.store(1);
    RequestFrame();
  }
  void DamageAll();
  void RequestFrame();
  void Lock();
  void Unlock() { screen_.lock.store(0); }

  double ratio_ = 1;
  std::vector<std::uint32_t> pixels_;
  std::vector<std::atomic<std::uint8_t>> tiles_;
  SharedScreen screen_;
};

class WebForm final : public Form, LoopBackend {
 public:
  explicit WebForm(const FormSettings& settings);

  FormState WindowState() const override {
    return hidden_ ? FormState::kMinimized : FormState::kMaximized;
  }
  // A page can neither minimise nor restore itself: it is the viewport.
  void SetWindowState(FormState) override {}
  float Width() const override { return static_cast<float>(width_ * twips_per_pixel_); }
  float Height() const override { return static_cast<float>(height_ * twips_per_pixel_); }
  PictureBox& Picture() override { return picture_; }
  void Refresh() override { picture_.Repaint(); }
  void Unload() override { unloaded_ = true; }
  int Show(FormEvents& events) override;

 private:
  void TakeViewport();
  // The shared loop's part: the news the page's thread has sent, and a sleep
  // on the inbox's word until more comes.
  bool DispatchPending() override;
  void TickStarts() override;
  void TickDone() override;
  void Sleep(std::int64_t now_ms, std::int64_t wait_ms) override;

  FormEvents* events_ = nullptr;
  std::uint32_t seen_ = 0;  // the inbox's word when its news was last taken

  const FormSettings& settings_;
  int width_ = 1, height_ = 1;  // device pixels
  double ratio_ = 1;
  double twips_per_pixel_ = kTwipsPerCssPixel;
  bool hidden_ = false;
  bool unloaded_ = false;
  WebPictureBox picture_;
};

WebForm::WebForm(const FormSettings& settings)
    : settings_(settings), picture_(settings.picture, kTwipsPerCssPixel) {
  emscripten_sync_run_in_main_runtime_thread(EM_FUNC_SIG_V, SampleViewport);
  TakeViewport();
}

void WebForm::TakeViewport() {
  hidden_ = g_inbox.hidden.load();
  const double ratio = g_inbox.ratio.load();
  width_ = std::max(1, static_cast<int>(std::lround(g_inbox.css_width.load() * ratio)));
  height_ = std::max(1, static_cast<int>(std::lround(g_inbox.css_height.load() * ratio)));
  if (ratio != ratio_) {
    ratio_ = ratio;
    twips_per_pixel_ = kTwipsPerCssPixel / ratio;
    picture_.SetRatio(ratio);
  }
}

int WebForm::Show(FormEvents& events) {
  // The page's thread runs the callbacks, so that they take effect (and can
  // keep the browser's own reaction) while the worker is busy with a pass.
  const pthread_t page = EM_CALLBACK_THREAD_CONTEXT_MAIN_BROWSER_THREAD;
  emscripten_set_mousedown_callback_on_thread("#canvas", nullptr, EM_FALSE, OnMouseDown, page);
  emscripten_set_resize_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE,
                                           OnResize, page);
  emscripten_set_visibilitychange_callback_on_thread(nullptr, EM_FALSE, OnVisibility, page);
  emscripten_set_window_title(std::string(settings_.caption).c_str());
  // What the page shows round the canvas: the form's own background.
  const Color back = settings_.back_color;
  MAIN_THREAD_EM_ASM({ document.body.style.background = 'rgb(' + $0 + ',' + $1 + ',' + $2 + ')'; },
                     Red(back), Green(back), Blue(back));

  events.Load();
  picture_.Repaint();
  events_ = &events;
  RunEventLoop(*this, events, settings_.timer);
  return 0;
}

bool WebForm::DispatchPending() {
  seen_ = g_inbox.wake.load();
  TakeViewport();
  std::uint32_t tail = g_inbox.tail.load();
  while (!unloaded_ && tail != g_inbox.head.load()) {
    const Inbox::Click click = g_inbox.clicks[tail % Inbox::kSlots];
    g_inbox.tail.store(++tail);
    events_->MouseDown(click.button, click.shift, 0, 0);
  }
  return !unloaded_;
}

// Each pass shows in the browser's profiler as a User Timing measure of the
// worker's; a few dozen are kept.
void WebForm::TickStarts() {
  EM_ASM({ performance.mark('lorventi pass'); });
}

void WebForm::TickDone() {
  EM_ASM({
    if (performance.getEntriesByName('lorventi pass', 'measure').length >= 64)
      performance.clearMeasures('lorventi pass');
    performance.measure('lorventi pass', 'lorventi pass');
  });
}

void WebForm::Sleep(std::int64_t, std::int64_t wait_ms) {
  emscripten_futex_wait(&g_inbox.wake, seen_,
                        wait_ms < 0 ? 60'000.0 : static_cast<double>(wait_ms));
}

// --- the picture box ---

WebPictureBox::WebPictureBox(const FormSettings::Picture& settings, double twips_per_pixel)
    : PictureBox(settings.back_color, settings.sunken_border ? kSunkenFramePixels : 0,
                 twips_per_pixel) {}

void WebPictureBox::Lock() {
  // The page holds it only while it copies a frame, well under a millisecond
  // or two; this happens only when the window is resized.
  std::int32_t free = 0;
  while (!screen_.lock.compare_exchange_weak(free, 1)) free = 0;
}

void WebPictureBox::ResizePixels(int outer_width, int outer_height) {
  Lock();
  const int w = std::max(outer_width, 1), h = std::max(outer_height, 1);
  pixels_.assign(static_cast<std::size_t>(w) * h, Rgba(BackColor()));
  const int columns = (w + kTile - 1) / kTile, rows = (h + kTile - 1) / kTile;
  tiles_ = std::vector<std::atomic<std::uint8_t>>(static_cast<std::size_t>(columns) * rows);
  screen_.width = w;
  screen_.height = h;
  screen_.pixels = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pixels_.data()));
  screen_.tiles = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(tiles_.data()));
  screen_.tile_columns = columns;
  screen_.tile_rows = rows;
  screen_.ratio = ratio_;
  Unlock();
  DrawFrame();
  DamageAll();
}

void WebPictureBox::FillRect(std::uint32_t rgba, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  for (int row = y; row < y + h; ++row) {
    auto* line = pixels_.data() + static_cast<std::size_t>(row) * screen_.width;
    std::fill(line + x, line + x + w, rgba);
  }
}

void WebPictureBox::DrawFrame() {
  const int w = OuterWidthPixels(), h = OuterHeightPixels();
  if (BorderPixels() == 0 || w < 2 || h < 2 || pixels_.empty()) return;
  for (const FrameBand& band : SunkenFrame(w, h))
    FillRect(Rgba(band.color), band.x, band.y, band.width, band.height);
}

void WebPictureBox::Fill(Color color) {
  if (pixels_.empty()) return;
  FillRect(Rgba(color), BorderPixels(), BorderPixels(), InnerWidth(), InnerHeight());
  DamageAll();
}

void WebPictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  const int x = BorderPixels() + pixel.column, y = BorderPixels() + pixel.row;
  pixels_[static_cast<std::size_t>(y) * screen_.width + x] = Rgba(color);
  Damage(x, y);
}

void WebPictureBox::Repaint() {
  if (pixels_.empty()) return;
  FillRect(Rgba(BackColor()), BorderPixels(), BorderPixels(), InnerWidth(), InnerHeight());
  DrawFrame();
  DamageAll();
}

void WebPictureBox::DamageAll() {
  for (auto& tile : tiles_) tile.store(1);
  RequestFrame();
}

void WebPictureBox::RequestFrame() {
  // One request an animation frame at most: the page clears the flag as it
  // takes the frame, so a pass asks again only once what it asked for is
  // shown. Between passes nothing asks, and the page does no work.
  if (screen_.requested.load(std::memory_order_relaxed)) return;
  if (screen_.requested.exchange(1) != 0) return;
  MAIN_THREAD_ASYNC_EM_ASM({ Module['lorventiFrame'](wasmMemory, $0); }, &screen_);
}

}  // namespace

std::unique_ptr<Form> CreateForm(const FormSettings& settings) {
  return std::make_unique<WebForm>(settings);
}

}  // namespace toolkit

int main() { return toolkit::ProgramMain(); }
