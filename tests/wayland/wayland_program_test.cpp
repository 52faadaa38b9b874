// The real program on real compositors: headless sway (screens from grim,
// the window's facts from swaymsg), weston, and the fallback to X11.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/program_session.h"
#include "tests/harness/wayland_compositor.h"

namespace wltest {
namespace {

using xtest::Process;
using xtest::WaitFor;

constexpr int kWidth = 1024, kHeight = 768;

// The program on sway, with its window shown; traced, its standard error
// has its WAYLAND_DEBUG trace.
class OnSway {
 public:
  explicit OnSway(int scale, int width = kWidth, int height = kHeight, bool traced = false)
      : sway_(width, height, scale), width_(width), height_(height), scale_(scale) {
    sway_.MakeCurrent();
    if (traced) setenv("WAYLAND_DEBUG", "1", 1);
    program_ = std::make_unique<Process>(xtest::ProgramCommand(LORVENTI_EXE), std::nullopt);
    unsetenv("WAYLAND_DEBUG");
    const bool shown = WaitFor(
        [&] {
          return sway_.Tree().find("\"app_id\": \"lorventi\"") != std::string::npos ||
                 !program_->Running();
        },
        10s);
    if (!shown || !program_->Running())
      throw std::runtime_error("no window: " + program_->Stderr());
    shown_at_ = Clock::now();
  }

  Sway& sway() { return sway_; }
  Process& program() { return *program_; }

  // Waits until the drawing area shows the sky of that pass exactly, in
  // device pixels, and the frame round it is whole.
  ::testing::AssertionResult ShowsSky(int pass) {
    const Image want = xtest::Reference(width_, height_, pass, 15.0 / scale_);
    std::this_thread::sleep_until(shown_at_ + std::chrono::milliseconds(2000 * pass + 100));
    Image seen;
    const bool ok = WaitFor(
        [&] {
          seen = sway_.Screen();
          return Inside(seen) == want;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            shown_at_ + std::chrono::milliseconds(2000 * pass + 1800) - Clock::now()),
        50ms);
    if (!ok)
      return ::testing::AssertionFailure()
             << "pass " << pass << ": " << xtest::Differences(Inside(seen), want)
             << " pixels differ (screen " << seen.width << "x" << seen.height << ")";
    if (!HasTheSunkenFrame(seen))
      return ::testing::AssertionFailure() << "the frame is not the sunken frame";
    return ::testing::AssertionSuccess();
  }

  Clock::time_point shown_at() const { return shown_at_; }

 private:
  Sway sway_;
  int width_, height_, scale_;
  std::unique_ptr<Process> program_;
  Clock::time_point shown_at_;
};

// At output scale 1 and 2 the sky lands on the device's own pixels, point
// for point as the in-memory backend draws it for a screen of that size.
class SwayScale : public ::testing::TestWithParam<int> {};

TEST_P(SwayScale, PassesOneAndTwoArePointForPointOnDevicePixels) {
  OnSway s(GetParam());
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));
  EXPECT_TRUE(s.program().Running()) << s.program().Stderr();
}

INSTANTIATE_TEST_SUITE_P(Sway, SwayScale, ::testing::Values(1, 2));

TEST(Sway, TheWindowIsAFullscreenXdgToplevelNamedLorventi) {
  OnSway s(1);
  const std::string tree = s.sway().Tree();
  EXPECT_NE(tree.find("\"app_id\": \"lorventi\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"name\": \"Лорвенти\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("\"shell\": \"xdg_shell\""), std::string::npos) << tree;
  // The view, and only it, is fullscreen.
  const auto view = tree.find("\"app_id\": \"lorventi\"");
  const auto fullscreen = tree.rfind("\"fullscreen_mode\": 1", view);
  const auto rect = tree.rfind("\"rect\": {", view);
  ASSERT_NE(fullscreen, std::string::npos);
  ASSERT_NE(rect, std::string::npos);
  // The view's own fields come before its app id: it covers the output.
  EXPECT_LT(tree.find("\"app_id\"", fullscreen), view + 1);
  const std::string geometry = tree.substr(rect, 120);
  EXPECT_NE(geometry.find("\"width\": 1024"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("\"height\": 768"), std::string::npos) << geometry;
}

// The view's rectangle on the output, from sway's tree.
struct Box {
  int x = -1, y = -1, width = -1, height = -1;
};
Box ViewRect(const std::string& tree) {
  const auto view = tree.find("\"app_id\": \"lorventi\"");
  const auto rect = tree.rfind("\"rect\": {", view);
  if (view == std::string::npos || rect == std::string::npos) return {};
  const auto number = [&](const char* key) {
    const auto at = tree.find(std::string("\"") + key + "\": ", rect);
    return at == std::string::npos ? -1 : std::atoi(tree.c_str() + at + std::strlen(key) + 4);
  };
  return {number("x"), number("y"), number("width"), number("height")};
}

Image Crop(const Image& image, int x, int y, int w, int h) {
  Image out{w, h, {}};
  for (int row = y; row < y + h; ++row)
    for (int col = x; col < x + w; ++col) out.pixels.push_back(image.At(col, row));
  return out;
}

// Out of fullscreen and resized by the compositor, the window takes the
// size it is given, and the next pass fits the sky to it.
TEST(Sway, ANewSizeFromTheCompositorIsTheNextPasssSize) {
  OnSway s(1);
  ASSERT_TRUE(s.ShowsSky(1));
  s.sway().Message(
      {"[app_id=\"lorventi\"]", "fullscreen disable, floating enable, resize set 600 400"});
  Box box;
  ASSERT_TRUE(WaitFor(
      [&] {
        box = ViewRect(s.sway().Tree());
        return box.width == 600 && box.height == 400;
      },
      1s));
  const Image want = xtest::Reference(600, 400, 2);
  std::this_thread::sleep_until(s.shown_at() + 4100ms);
  Image seen;
  EXPECT_TRUE(WaitFor(
      [&] {
        seen = Inside(Crop(s.sway().Screen(), box.x, box.y, 600, 400));
        return seen == want;
      },
      1500ms))
      << xtest::Differences(seen, want) << " pixels differ";
}

// Hidden (sway's scratchpad), the surface is shown nowhere and the passes
// must still come and end on time: back on screen, it shows the sky of the
// tick it is at.
TEST(Sway, HiddenItKeepsTickingAndShowsTheRightSkyAgain) {
  OnSway s(1);
  ASSERT_TRUE(s.ShowsSky(1));
  s.sway().Message({"[app_id=\"lorventi\"]", "move", "scratchpad"});
  const std::string tree = s.sway().Tree();
  const auto view = tree.find("\"app_id\": \"lorventi\"");
  ASSERT_NE(view, std::string::npos);
  ASSERT_EQ(tree.find("\"visible\": false", view), tree.find("\"visible\"", view)) << tree;
  std::this_thread::sleep_until(s.shown_at() + 4600ms);  // pass 2, hidden
  ASSERT_TRUE(s.program().Running()) << s.program().Stderr();
  s.sway().Message({"[app_id=\"lorventi\"]", "scratchpad show, fullscreen enable"});
  EXPECT_TRUE(s.ShowsSky(3));
}

// A mode that changes and soon changes back, as a flickering monitor, a
// game's resolution switch or a projector's handshake make it: sway shows
// the window fullscreen at the first size again, and the next sky fills
// the output exactly.
struct ModeCase {
  const char* name;
  int scale;
  std::vector<std::pair<const char*, int>> modes;  // each, and how long it stays (ms)
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SwayMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SwayMode, ChangedAndBackTheNextSkyIsExactOverTheWholeOutput) {
  const ModeCase& c = GetParam();
  xtest::Reference(1600, 900, 2, 15.0 / c.scale);
  OnSway s(c.scale, 1600, 900, true);
  ASSERT_TRUE(s.ShowsSky(1));
  const std::size_t before = BuffersCreated(s.program().Stderr()).size();
  for (const auto& [mode, stays] : c.modes) {
    s.sway().Message({"output", "HEADLESS-1", "mode", mode});
    std::this_thread::sleep_for(std::chrono::milliseconds(stays));
  }
  s.sway().Message({"output", "HEADLESS-1", "mode", "1600x900"});
  EXPECT_TRUE(s.ShowsSky(2));
  EXPECT_TRUE(s.program().Running()) << s.program().Stderr();
  // The figure for the record: buffers built across the changes.
  std::string built;
  const auto sizes = BuffersCreated(s.program().Stderr());
  for (std::size_t i = before; i < sizes.size(); ++i)
    built += " " + std::to_string(sizes[i].first) + "x" + std::to_string(sizes[i].second);
  RecordProperty("buffers_built", built.empty() ? "none" : built);
  std::printf("buffers built across the changes:%s\n", built.empty() ? " none" : built.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Sway, SwayMode,
    ::testing::Values(ModeCase{"BackAfter30ms", 1, {{"1024x768", 30}}},
                      ModeCase{"BackAfter100ms", 1, {{"1024x768", 100}}},
                      ModeCase{"ToAThirdSizeThenBack", 1, {{"1024x768", 30}, {"1280x720", 30}}},
                      // Long enough to settle: built for, and back.
                      ModeCase{"BackAfter400ms", 1, {{"1024x768", 400}}},
                      ModeCase{"BackAfter30msAtScale2", 2, {{"1024x768", 30}}},
                      ModeCase{"BackAfter100msAtScale2", 2, {{"1024x768", 100}}},
                      ModeCase{
                          "ToAThirdSizeThenBackAtScale2", 2, {{"1024x768", 30}, {"1280x720", 30}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sway, ACloseRequestEndsItWithZero) {
  OnSway s(1);
  ASSERT_TRUE(s.ShowsSky(1));
  s.sway().Message({"[app_id=\"lorventi\"]", "kill"});
  EXPECT_EQ(s.program().WaitExit(2s), 0) << s.program().Stderr();
  EXPECT_EQ(s.program().Stderr(), "");
}

// The compositor killed while the program sleeps between passes, and in
// the middle of one: one line and exit 1, within a second.
class SwayKilled : public ::testing::TestWithParam<int> {};

TEST_P(SwayKilled, EndsItWithOneLineAndStatusOne) {
  OnSway s(1);
  std::this_thread::sleep_until(s.shown_at() + std::chrono::milliseconds(GetParam()));
  s.sway().Kill();
  const auto status = s.program().WaitExit(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second on";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(s.program().Stderr(), "lorventi: lost the connection to the Wayland compositor\n");
}

// A pass starts some 2000 ms after the window is shown and lasts 20 to
// 50 ms.
INSTANTIATE_TEST_SUITE_P(Moments, SwayKilled, ::testing::Values(1000, 1995, 2005, 2015, 3000));

// --- which backend ---

std::string DeadSocket(const std::string& dir) { return dir + "/no-compositor-here"; }

TEST(Backend, ADeadWaylandDisplayBesideALiveXDisplayGivesTheX11Window) {
  xtest::XServer server(xtest::Bare(640, 480));
  char dir[] = "/tmp/lorventi-dead-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("XDG_RUNTIME_DIR", dir, 1);
  setenv("WAYLAND_DISPLAY", DeadSocket(dir).c_str(), 1);
  Process program({LORVENTI_EXE}, server.name());
  const bool shown = WaitFor(
      [&] { return xtest::FindViewableWindow(server.display(), program.pid()).has_value(); }, 10s);
  EXPECT_TRUE(shown) << program.Stderr();
  EXPECT_TRUE(program.Running());
  rmdir(dir);
}

TEST(Backend, NeitherAWaylandCompositorNorAnXDisplayIsOneLineNamingBoth) {
  char dir[] = "/tmp/lorventi-dead-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("XDG_RUNTIME_DIR", dir, 1);
  const std::string dead = DeadSocket(dir);
  setenv("WAYLAND_DISPLAY", dead.c_str(), 1);
  Process program({LORVENTI_EXE}, std::nullopt);
  EXPECT_EQ(program.WaitExit(5s), 1);
  EXPECT_EQ(program.Stderr(), "lorventi: no Wayland compositor with xdg-shell at \"" + dead +
                                  "\", and no X display (DISPLAY is not set)\n");
  rmdir(dir);
}

// --- weston ---

// weston holds a buffer until the next one replaces it, where sway lets go
// at once: the passes must still come and go without a fault, and show
// exactly. NOTE: weston 10's screenshooter reads the XRGB8888 padding byte as
// alpha, so the program writes 0xFF there; with 0 the capture is black.
TEST(Weston, PassesOneAndTwoAreExactOnScreenAndTheCompositorGoingIsOneLine) {
  for (int pass : {1, 2}) xtest::Reference(kWidth, kHeight, pass);
  Weston weston(kWidth, kHeight);
  weston.MakeCurrent();
  Process program({LORVENTI_EXE}, std::nullopt);
  const auto started = Clock::now();
  for (int pass : {1, 2}) {
    const Image want = xtest::Reference(kWidth, kHeight, pass);
    Image seen;
    EXPECT_TRUE(WaitFor(
        [&] {
          seen = weston.Screen();
          return seen.width == kWidth && Inside(seen) == want && HasTheSunkenFrame(seen);
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(
            started + std::chrono::milliseconds(2000 * pass + 3000) - Clock::now()),
        50ms))
        << "pass " << pass << ": "
        << (seen.width == kWidth ? xtest::Differences(Inside(seen), want) : -1)
        << " pixels differ; frame " << (HasTheSunkenFrame(seen) ? "whole" : "not there");
  }
  ASSERT_TRUE(program.Running()) << program.Stderr();
  EXPECT_EQ(program.Stderr(), "");
  weston.Kill();
  EXPECT_EQ(program.WaitExit(1s), 1);
  EXPECT_EQ(program.Stderr(), "lorventi: lost the connection to the Wayland compositor\n");
}

}  // namespace
}  // namespace wltest
