// The Wayland backend, on libwayland-client and libxkbcommon: the form is an
// xdg_toplevel whose one surface shows the picture box, sunken frame and
// all, from shared-memory buffers in device pixels; the timer is a deadline
// the event loop sleeps towards in poll(). The protocol's parts are in the
// files beside this one: the connection, the buffers, the outputs, the seat
// and the toplevel.
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/event_loop.h"
#include "toolkit/linux/linux_forms.h"
#include "toolkit/posix/end_signals.h"
#include "toolkit/run_time.h"
#include "toolkit/wayland/wayland_buffers.h"
#include "toolkit/wayland/wayland_connection.h"
#include "toolkit/wayland/wayland_counters.h"
#include "toolkit/wayland/wayland_outputs.h"
#include "toolkit/wayland/wayland_picture_box.h"
#include "toolkit/wayland/wayland_seat.h"
#include "toolkit/wayland/wayland_settling.h"
#include "toolkit/wayland/wayland_shm.h"
#include "toolkit/wayland/wayland_toplevel.h"

namespace toolkit {
namespace {

using Clock = std::chrono::steady_clock;
using wayland::Op;
using wayland::Rect;
using wayland::ToXrgb;

// libwayland reports errors on standard error itself; we say it in one line
// of our own instead.
void QuietLog(const char*, va_list) {}

// What a pass draws is sent on this often, so that it builds up on screen
// within about a frame (at 60 Hz) without a commit for every point. Time
// paces it, not frame callbacks: their answers would wake the program again
// after each pass, and a hidden surface gets none.
constexpr auto kPassCommitGap = std::chrono::milliseconds(8);
// Outside a pass (the end of one, a repaint), never more often than this.
constexpr auto kMinCommitGap = std::chrono::milliseconds(1);
// How often a pass reads what the compositor has sent.
constexpr auto kPumpGap = std::chrono::milliseconds(1);

class WaylandForm final : public Form, public wayland::Canvas, wayland::GlobalHandler, LoopBackend {
 public:
  WaylandForm(const FormSettings& settings, wl_display* display);
  ~WaylandForm() override;

  FormState WindowState() const override;
  void SetWindowState(FormState state) override;
  float Width() const override {
    const wayland::Shape& drawn = settling_.drawn();
    return static_cast<float>(drawn.device.width * drawn.twips_per_pixel);
  }
  float Height() const override {
    const wayland::Shape& drawn = settling_.drawn();
    return static_cast<float>(drawn.device.height * drawn.twips_per_pixel);
  }
  PictureBox& Picture() override { return *picture_; }
  void Refresh() override;
  void Unload() override;
  int Show(FormEvents& events) override;

  // What the picture box draws through.
  void Draw(const Op& op) override { pair_.Draw(op); }
  void Drew() override;
  void RepaintAll() override;

  bool Start() { return connection_.Start(*this); }
  void Setup();

  // Figures for the benchmark.
  WaylandCounters Counters() const { return {commits_, pair_.bytes_brought_up()}; }

 private:
  void Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) override;
  void GlobalRemove(std::uint32_t name) override;
  bool DispatchPending() override;
  bool DueWork(std::int64_t now_ms) override;
  void TickStarts() override;
  void TickDone() override;
  void Sleep(std::int64_t now_ms, std::int64_t wait_ms) override;

  void Configured(const wayland::Configure& c);
  void Pressed(std::int16_t button, std::int16_t shift, double x, double y);
  wayland::Shape Wanted() const;
  void Rescaled();
  bool Apply(const wayland::Settling::Step& step);
  bool Commit();
  bool CommitDue(Clock::time_point now, Clock::duration gap) const;
  void PumpDrawQueue() { connection_.Dispatch(connection_.draw_queue(), 0); }

  const FormSettings& settings_;
  wayland::Connection connection_;
  wayland::Outputs outputs_;
  wayland::Seat seat_;
  wl_surface* surface_ = nullptr;
  std::unique_ptr<wayland::Toplevel> toplevel_;
  std::unique_ptr<wayland::WaylandPictureBox> picture_;
  wayland::BufferPair pair_;
  wayland::ShmBuffers shm_;

  // The size the compositor asked for, in logical pixels; what it is at
  // the scale, and what the buffers are built for, settle in settling_.
  int logical_width_, logical_height_;
  wayland::Settling settling_;
  bool configured_ = false;
  bool fullscreen_ = false, maximized_ = false;
  FormState requested_ = FormState::kNormal;
  bool shown_ = false;
  bool unloaded_ = false;
  FormEvents* events_ = nullptr;

  Clock::time_point last_commit_{};
  Clock::time_point last_pump_{};
  std::uint64_t commits_ = 0;
};

// A normal pixel is a logical one (in float, as the size is).
int NormalSize(float twips) {
  return std::max(1,
                  static_cast<int>(std::lround(twips / static_cast<float>(kTwipsPerNormalPixel))));
}

WaylandForm::WaylandForm(const FormSettings& settings, wl_display* display)
    : settings_(settings),
      connection_(display),
      outputs_([this] { Rescaled(); }),
      seat_(connection_, [this](std::int16_t button, std::int16_t shift, double x,
                                double y) { Pressed(button, shift, x, y); }),
      logical_width_(NormalSize(settings.client_width)),
      logical_height_(NormalSize(settings.client_height)) {
  if (settings.hide_cursor) seat_.HideCursor();
  seat_.OnInput(
      [this] {
        if (events_ && !unloaded_) events_->KeyDown();
      },
      [this](double x, double y) {
        if (events_ && !unloaded_)
          events_->PointerMoved(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
      });
}

void WaylandForm::Global(wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version) {
  if (!outputs_.Global(registry, name, interface, version))
    seat_.Global(registry, name, interface, version);
}

void WaylandForm::GlobalRemove(std::uint32_t name) {
  if (!outputs_.GlobalRemove(name)) seat_.GlobalRemove(name);
}

void WaylandForm::Setup() {
  if (!connection_.shm()) Fail(Text("the Wayland compositor offers no shared memory (wl_shm)"));
  // The outputs' scales and the seat's devices.
  connection_.Roundtrip();

  surface_ = wl_compositor_create_surface(connection_.compositor());
  outputs_.Track(surface_, connection_);
  settling_.SetViewport(outputs_.HasViewport());
  toplevel_ = std::make_unique<wayland::Toplevel>(
      connection_, surface_, settings_,
      wayland::Toplevel::Handlers{[this](const wayland::Configure& c) { Configured(c); },
                                  [this] { Unload(); }});
  SetWindowState(settings_.window_state);
  Rescaled();
  // The first configure says how large the window is to be; until it has
  // come there is nothing to size the picture box by.
  wl_surface_commit(surface_);
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (!configured_) {
    connection_.Flush(true);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) Fail(Text("the Wayland compositor never configured the window"));
    connection_.Dispatch(nullptr, static_cast<int>(left.count()));
  }
  picture_ = std::make_unique<wayland::WaylandPictureBox>(*this, settings_.picture,
                                                          settling_.drawn().twips_per_pixel);
  picture_->SetWidth(settings_.picture.width);
  picture_->SetHeight(settings_.picture.height);
}

WaylandForm::~WaylandForm() {
  // Each object before what it belongs to; the globals and the display go
  // last, with the connection.
  shm_.Destroy();
  pair_.Clear();
  picture_.reset();
  toplevel_.reset();
  outputs_.Untrack();
  if (surface_) wl_surface_destroy(surface_);
}

FormState WaylandForm::WindowState() const {
  if (!shown_) return requested_;
  // xdg-shell (wayland-protocols 1.31) never tells a client that it has
  // been minimised; such a window reads as what it was before, and keeps
  // its size.
  return fullscreen_ || maximized_ ? FormState::kMaximized : FormState::kNormal;
}

void WaylandForm::SetWindowState(FormState state) {
  if (!shown_) requested_ = state;
  toplevel_->SetState(state);
}

void WaylandForm::Configured(const wayland::Configure& c) {
  fullscreen_ = c.fullscreen;
  maximized_ = c.maximized;
  // Zero leaves the size to us: the normal-size window.
  if (c.width > 0) logical_width_ = c.width;
  if (c.height > 0) logical_height_ = c.height;
  if (!c.width && !c.height && !fullscreen_ && !maximized_) {
    logical_width_ = NormalSize(settings_.client_width);
    logical_height_ = NormalSize(settings_.client_height);
  }
  configured_ = true;
  const wayland::Fit fit = maximized_    ? wayland::Fit::kExact
                           : fullscreen_ ? wayland::Fit::kNoLarger
                                         : wayland::Fit::kAny;
  settling_.Configured(Wanted(), fit, Clock::now());
  if (!shown_ && picture_) picture_->SetTwipsPerPixel(settling_.drawn().twips_per_pixel);
}

// The size asked for, at the scale the outputs give.
wayland::Shape WaylandForm::Wanted() const {
  const wayland::DeviceSize device = outputs_.Device(logical_width_, logical_height_);
  const bool fractional = outputs_.Fractional();
  return {{logical_width_, logical_height_},
          {device.width, device.height},
          device.twips_per_pixel,
          fractional ? 1 : outputs_.BufferScale(),
          fractional};
}

// NOTE: sway (1.7) moves a fullscreen window to another output with a
// configure of the new output's size, and tells it of the new output
// (leave, enter, and so the new scale) only some 35 ms after the window has
// answered that configure with a commit; buffers built at the configure
// would be of the old scale, sent once, and thrown away. The settling waits.
void WaylandForm::Rescaled() {
  seat_.SetCursorScale(outputs_.CursorScale());
  settling_.Rescaled(Wanted(), Clock::now());
  if (!shown_ && picture_) picture_->SetTwipsPerPixel(settling_.drawn().twips_per_pixel);
}

// Does what the settling says: the view, the buffers and their repaint,
// the commit that answers a configure.
bool WaylandForm::Apply(const wayland::Settling::Step& step) {
  if (!step.Any() || unloaded_) return false;
  if (step.view) outputs_.Show(surface_, *step.view);
  if (step.build) {
    if (picture_) picture_->SetTwipsPerPixel(settling_.drawn().twips_per_pixel);
    RepaintAll();
  }
  // The repaint goes with the commit; where both buffers are still held,
  // the commit alone answers, and the repaint follows when one comes back.
  if (step.commit && !(step.build && Commit())) {
    wl_surface_commit(surface_);
    connection_.Flush(false);
  }
  return true;
}

void WaylandForm::RepaintAll() {
  if (unloaded_) return;
  // New buffers only where the size the passes draw at has changed.
  const wayland::Size device = settling_.drawn().device;
  if (pair_.width() != device.width || pair_.height() != device.height || !pair_.HasBuffers())
    shm_.Make(connection_.shm(), connection_.draw_queue(), device.width, device.height, pair_);
  std::vector<Op> box;
  int box_width = 0, box_height = 0;
  if (picture_) {
    picture_->Paint(box);
    box_width = picture_->OuterWidth();
    box_height = picture_->OuterHeight();
  }
  const std::vector<Op> ops =
      wayland::Repaint({0, 0, pair_.width(), pair_.height()}, ToXrgb(settings_.back_color),
                       box_width, box_height, std::move(box));
  pair_.DrawRepaint(ops);
}

bool WaylandForm::CommitDue(Clock::time_point now, Clock::duration gap) const {
  return pair_.HasDrawing() && now - last_commit_ >= gap;
}

bool WaylandForm::Commit() {
  const auto frame = pair_.TakeFrame();
  if (!frame) return false;
  wl_surface_attach(surface_, shm_.buffer(frame->buffer), 0, 0);
  const bool buffer_damage = connection_.compositor_version() >= 4;
  for (const Rect& r : wayland::DamageToSend(frame->damage, buffer_damage)) {
    if (buffer_damage)
      wl_surface_damage_buffer(surface_, r.x, r.y, r.w, r.h);
    else
      wl_surface_damage(surface_, r.x, r.y, r.w, r.h);
  }
  wl_surface_commit(surface_);
  last_commit_ = Clock::now();
  ++commits_;
  connection_.Flush(false);
  return true;
}

// After every plot: now and then, see whether the compositor is ready for
// more and send what was drawn. Only what concerns the buffers is handled
// here; the program's own events stay queued for the loop.
void WaylandForm::Drew() {
  const auto now = Clock::now();
  if (now - last_pump_ < kPumpGap) return;
  last_pump_ = now;
  PumpDrawQueue();
  if (!connection_.socket_full() && CommitDue(now, kPassCommitGap)) Commit();
}

void WaylandForm::Refresh() {
  if (shown_) RepaintAll();
}

void WaylandForm::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  shm_.Destroy();
  pair_.Clear();
  // Called from the toplevel's own close event, so its objects go, not it.
  toplevel_->Destroy();
  wl_display_flush(connection_.display());
}

void WaylandForm::Pressed(std::int16_t button, std::int16_t shift, double x, double y) {
  if (!events_ || unloaded_) return;
  // Surface coordinates are logical pixels, at any scale.
  events_->MouseDown(button, shift, static_cast<float>(x * kTwipsPerNormalPixel),
                     static_cast<float>(y * kTwipsPerNormalPixel));
}

int WaylandForm::Show(FormEvents& events) {
  events_ = &events;
  events.Load();
  shown_ = true;
  if (unloaded_) return 0;
  Apply(settling_.Show());
  RunEventLoop(*this, events, settings_.timer);
  return 0;
}

bool WaylandForm::DispatchPending() {
  // An ending signal ends the form here, between passes.
  if (EndSignalCame()) {
    Unload();
    return false;
  }
  connection_.DispatchPending(connection_.draw_queue());
  connection_.DispatchPending(nullptr);
  return !unloaded_;
}

bool WaylandForm::DueWork(std::int64_t) { return Apply(settling_.Due(Clock::now())); }

void WaylandForm::TickStarts() { Apply(settling_.PassStarts()); }

void WaylandForm::TickDone() {
  // The pass's last points go at once, in the same wakeup.
  if (unloaded_) return;
  PumpDrawQueue();
  Commit();
}

void WaylandForm::Sleep(std::int64_t, std::int64_t wait_ms) {
  const auto now = Clock::now();
  if (CommitDue(now, kMinCommitGap)) Commit();
  connection_.Flush(true);
  std::int64_t wait = wait_ms < 0 ? 60'000 : wait_ms;
  if (const auto settle = settling_.Deadline())
    wait = std::min<std::int64_t>(
        wait, std::chrono::ceil<std::chrono::milliseconds>(*settle - now).count());
  // Drawing not sent yet goes once the gap has passed; drawing that waits
  // for a buffer to come back goes when it does.
  if (pair_.HasDrawing() && pair_.CanDraw()) {
    const auto due = last_commit_ + kMinCommitGap;
    wait = std::min<std::int64_t>(wait,
                                  std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  }
  connection_.Dispatch(nullptr, PollTimeout(std::max<std::int64_t>(wait, 0)), EndSignalFd());
}

}  // namespace

WaylandCounters CountersOf(const Form& form) {
  const auto* wayland = dynamic_cast<const WaylandForm*>(&form);
  if (!wayland) return {};
  return wayland->Counters();
}

std::string WaylandTarget() { return wayland::Connection::Target(); }

std::unique_ptr<Form> CreateWaylandForm(const FormSettings& settings) {
  wl_log_set_handler_client(QuietLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return nullptr;
  auto form = std::make_unique<WaylandForm>(settings, display);
  if (!form->Start()) return nullptr;
  form->Setup();
  return form;
}

}  // namespace toolkit
