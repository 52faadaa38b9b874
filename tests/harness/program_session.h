// The program (or its Windows build under wine) on a private X server,
// and the sky the in-memory backend draws for the same screen to compare with.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "tests/harness/harness.h"
#include "toolkit/memory/memory_toolkit.h"
#include "window/form1.h"

namespace xtest {

constexpr toolkit::Color kDarkBlue = 0x00400000;
constexpr int kFrame = 2;

// The program a test starts: this build's, unless LORVENTI_TEST_EXE names
// another one (an ARM build, or the installed one), which the words of
// LORVENTI_TEST_RUNNER then run if set ("qemu-aarch64 -L /"). The runner
// must become the program's process, as qemu-user does, so that its window
// is found by its pid and its exit status is the program's.
inline std::vector<std::string> ProgramCommand(const std::string& built) {
  std::vector<std::string> argv;
  const char* exe = std::getenv("LORVENTI_TEST_EXE");
  if (!exe || !*exe) return {built};
  if (const char* runner = std::getenv("LORVENTI_TEST_RUNNER")) {
    std::istringstream words(runner);
    for (std::string word; words >> word;) argv.push_back(word);
  }
  argv.emplace_back(exe);
  return argv;
}

// The drawing area after `passes` ticks, as the in-memory backend draws it
// for a screen of that size: the same Form1, the same generator.
inline Image Reference(int width, int height, int passes, double twips_per_pixel = 15) {
  static std::map<std::tuple<int, int, int, double>, Image> cache;
  const auto key = std::make_tuple(width, height, passes, twips_per_pixel);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  toolkit::memory::Form form(window::Form1::Settings(), {width, height, twips_per_pixel});
  window::Form1 form1(form);
  form.StopAt(2000LL * passes);
  form.Show(form1);
  const auto& picture = form.Picture();
  Image image{picture.InnerWidth(), picture.InnerHeight(), picture.Pixels()};
  return cache[key] = image;
}

// The whole screen as the program should show it: the sunken frame round the
// drawing area, and the drawing area's sky.
inline Image WholeScreen(int w, int h, int pass) {
  const Image sky = Reference(w, h, pass);
  Image screen{w, h, std::vector<toolkit::Color>(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      toolkit::Color c;
      if (y == h - 1 || x == w - 1) {
        c = toolkit::Rgb(255, 255, 255);
      } else if (y == 0 || x == 0) {
        c = toolkit::Rgb(128, 128, 128);
      } else if (y == h - 2 || x == w - 2) {
        c = toolkit::Rgb(192, 192, 192);
      } else if (y == 1 || x == 1) {
        c = toolkit::Rgb(64, 64, 64);
      } else {
        c = sky.At(x - kFrame, y - kFrame);
      }
      screen.pixels[static_cast<std::size_t>(y) * w + x] = c;
    }
  return screen;
}

// NOTE: mutter 43, compositing on Xvfb, can go on showing an earlier state
// of a window for seconds, until the window is drawn on again: after a quick
// run of points it kept half of a pass's points off the screen till the
// next tick on a busy machine, though the window held them all, and a small
// client that only draws points on a window of its own sees the same. So on
// such a screen what counts, for the first pass of a screen-sized form, is
// that it shows nothing but the program: this counts the pixels that differ
// from `want` (WholeScreen's) other than a point not yet shown, the sky's
// background inside the frame where the sky has a point.
inline long ForeignPixels(const Image& seen, const Image& want) {
  if (seen.width != want.width || seen.height != want.height) return -1;
  long foreign = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const auto i = static_cast<std::size_t>(y) * want.width + x;
      const bool inside =
          x >= kFrame && y >= kFrame && x < want.width - kFrame && y < want.height - kFrame;
      const bool not_yet_shown = inside && seen.pixels[i] == kDarkBlue;
      foreign += seen.pixels[i] != want.pixels[i] && !not_yet_shown;
    }
  return foreign;
}

inline bool IsBackground(const Image& image) {
  for (auto c : image.pixels)
    if (c != kDarkBlue) return false;
  return true;
}

// A screen of two monitors: a is primary, and holds the pointer.
struct TwoMonitorLayout {
  const char* name;
  int width, height;  // the whole screen
  Rect a, b;
};
// Side by side, of unequal sizes, and stacked.
inline const TwoMonitorLayout kSideBySide{
    "SideBySide", 2560, 800, {0, 0, 1280, 800}, {1280, 0, 1280, 800}};
inline const TwoMonitorLayout kUnequal{
    "Unequal", 3200, 1080, {0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
inline const TwoMonitorLayout kStacked{
    "Stacked", 1280, 1600, {0, 0, 1280, 800}, {0, 800, 1280, 800}};
inline void PrintTo(const TwoMonitorLayout& l, std::ostream* os) { *os << l.name; }

// The program on a server of its own, shown and ready.
class Session {
 public:
  // With look_at_window, ShowsSky looks at the window's own pixels rather
  // than the screen. The pointer rests at `pointer` from before the program
  // starts (the middle of the first monitor unless said).
  Session(const ServerOptions& options, const std::vector<std::string>& argv,
          bool look_at_window = false, std::optional<std::pair<int, int>> pointer = std::nullopt)
      : options_(options),
        pointer_(pointer.value_or(PointerRest(options))),
        server_(options),
        pointer_placed_(server_, pointer_),
        program_(argv, server_.name()) {
    const bool shown = WaitFor(
        [&] {
          window_ = FindViewableWindow(d(), program_.pid()).value_or(0);
          return window_ != 0 || !program_.Running();
        },
        10s);
    if (!shown || window_ == 0) {
      const auto status = program_.WaitExit(0ms);
      throw std::runtime_error(
          "no window (" + (status ? "exit " + std::to_string(*status) : std::string("running")) +
          "): " + program_.Stderr());
    }
    shown_at_ = Clock::now();
    if (look_at_window) looked_at_ = window_;
    MovePointer(d(), pointer_.first, pointer_.second);
  }

  Display* d() const { return server_.display(); }
  XServer& server() { return server_; }
  Process& program() { return program_; }
  Window window() const { return window_; }
  // Once the window was seen: pass n comes no later than 2000 n ms after.
  Clock::time_point shown_at() const { return shown_at_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }

  Image Screen() { return Grab(d(), 0, 0, width(), height()); }

  // The screen's rectangle at x, y as close as it came to `want` while the
  // window held the sky of that pass (a form of that size filling it: the
  // pass drawn, its next tick not yet come), looked at until it matches.
  // Under a compositor the screen can show the window's pixels well after
  // the window holds them; a look taken once the next tick has wiped the
  // sky would compare another picture, and does not count. differ is -1 if
  // no look came while the sky was up.
  struct Look {
    Image image;
    long differ = -1;
  };
  Look ScreenWhileSkyUp(int pass, const Image& want, int x, int y, int form_width,
                        int form_height) {
    const ScreenMatch sky(Reference(form_width, form_height, pass, TwipsPerPixel()));
    // By then the next tick has come, however late.
    const auto end = shown_at_ + std::chrono::milliseconds(2000 * (pass + 1) + 3000);
    Look closest;
    while (Clock::now() < end) {
      Image seen = Grab(d(), x, y, want.width, want.height);
      // Still this pass's sky in the window after the look: it was during it.
      if (sky.Look(d(), window_, kFrame, kFrame) != 0) break;
      const long differ = Differences(seen, want);
      if (closest.differ < 0 || differ < closest.differ) closest = {std::move(seen), differ};
      if (differ == 0) break;
      std::this_thread::sleep_for(25ms);
    }
    return closest;
  }
  Image Canvas() { return Grab(d(), kFrame, kFrame, width() - 2 * kFrame, height() - 2 * kFrame); }
  double TwipsPerPixel() const { return options_.dpi ? 1440.0 / *options_.dpi : 15; }

  // Waits until the drawing area shows the sky of that pass exactly, for a
  // form of the given size at the given place (the whole screen unless said).
  ::testing::AssertionResult ShowsSky(int pass) {
    return ShowsSkyAt(pass, 0, 0, width(), height());
  }
  ::testing::AssertionResult ShowsSkyAt(int pass, int left, int top, int form_width,
                                        int form_height) {
    const Image want = Reference(form_width, form_height, pass, TwipsPerPixel());
    const ScreenMatch match(want);
    // No pass can be drawn before its tick; looking only from then on keeps a
    // slow grab (a large screen, the sanitizers) from straddling the pass.
    std::this_thread::sleep_until(shown_at_ + std::chrono::milliseconds(2000 * pass + 100));
    const auto end = shown_at_ + std::chrono::milliseconds(2000 * pass + 3000);
    const Window window = looked_at_ ? looked_at_ : DefaultRootWindow(d());
    const int x = looked_at_ ? kFrame : left + kFrame, y = looked_at_ ? kFrame : top + kFrame;
    long fewest = -1, last = -1;
    const bool ok = WaitFor(
        [&] {
          last = match.Look(d(), window, x, y);
          if (fewest < 0 || last < fewest) fewest = last;
          return last == 0;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()), 25ms);
    if (ok) return ::testing::AssertionSuccess();
    if (const char* dir = std::getenv("LORVENTI_TEST_ARTIFACTS")) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::replace(name.begin(), name.end(), '/', '-');
      const std::string stem = std::string(dir) + "/" + name + "-pass" + std::to_string(pass);
      WritePpm(Grab(d(), window, x, y, want.width, want.height), stem + "-seen.ppm");
      WritePpm(want, stem + "-want.ppm");
    }
    return ::testing::AssertionFailure() << "pass " << pass << ": " << last
                                         << " pixels differ at the end, " << fewest << " at best";
  }

 private:
  struct PointerPlaced {
    PointerPlaced(XServer& server, std::pair<int, int> at) {
      MovePointer(server.display(), at.first, at.second);
    }
  };

  ServerOptions options_;
  std::pair<int, int> pointer_;
  XServer server_;
  PointerPlaced pointer_placed_;  // before the program starts, which looks for it
  Process program_;
  Window window_ = 0;
  Window looked_at_ = 0;  // the root
  Clock::time_point shown_at_;
};

}  // namespace xtest
