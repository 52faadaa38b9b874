// lorventi.scr under wine on a private X server: /s covers the screen, and
// each of two monitors, with the sky the in-memory backend draws for its
// size, point for point; the input that ends it and the input that does not;
// /p in a preview window of the test's own (lorventi-saver-host); /c and no
// argument: the box, and 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

// Xlib's macros after gtest's headers, which they would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include "saver/saver.h"
#include "tests/harness/harness.h"
#include "tests/win32/wine_prefix.h"
#include "tests/win32/wine_session.h"
#include "toolkit/memory/memory_toolkit.h"

namespace xtest {
void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace xtest

namespace {

using namespace xtest;

// The saver's drawing area after `passes` ticks on a monitor of that size,
// as the in-memory backend draws it: the same Saver, the same generator.
Image SaverSky(int width, int height, int passes) {
  static std::map<std::tuple<int, int, int>, Image> cache;
  const auto key = std::make_tuple(width, height, passes);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  toolkit::memory::Form form(saver::Saver::Settings(), {width, height, 15});
  saver::Saver events(form, /*ends_on_input=*/false);
  form.StopAt(2000LL * passes);
  form.Show(events);
  const auto& picture = form.Picture();
  return cache[key] = Image{picture.InnerWidth(), picture.InnerHeight(), picture.Pixels()};
}

// A Windows path for a file of this machine, as wine's Z: drive shows it.
std::string WinePath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

// A wine program started on the server.
// NOTE: wine itself, on a loaded machine, now and then ends with 1 at once,
// before the program has run and without a word on standard error (seen by
// the program's own wine tests): such a start is made once more, and said so.
std::unique_ptr<Process> StartWine(const std::vector<std::string>& args, const XServer& server,
                                   const std::function<bool(Process&)>& started) {
  for (int attempt = 1;; ++attempt) {
    const auto at = Clock::now();
    auto process = std::make_unique<Process>(args, server.name());
    if (started(*process)) return process;
    const auto status = process->WaitExit(0ms);
    if (attempt == 1 && status == 1 && process->Stderr().empty() && Clock::now() - at < 2s) {
      std::fprintf(stderr, "wine ended with 1 at once and said nothing: starting it again\n");
      continue;
    }
    return process;
  }
}

// lorventi.scr /s on a server of its own, up on every monitor.
class SaverSession {
 public:
  SaverSession(const ServerOptions& options, std::vector<Rect> monitors)
      : server_(options), monitors_(std::move(monitors)) {
    // The pointer rests where a user left it before the saver started.
    const auto [x, y] = PointerRest(options);
    MovePointer(d(), x, y);
    program_ = StartWine({"wine", LORVENTI_WIN32_SCR, "/s"}, server_, [&](Process& p) {
      return WaitFor(
                 [&] {
                   return ViewableWindows(d(), p.pid()).size() >= monitors_.size() || !p.Running();
                 },
                 20s) &&
             p.Running();
    });
    if (!program_->Running())
      throw std::runtime_error("lorventi.scr /s ended at its start: " + program_->Stderr());
  }

  Display* d() const { return server_.display(); }
  XServer& server() { return server_; }
  Process& program() { return *program_; }
  const std::vector<Rect>& monitors() const { return monitors_; }

  // Waits until every monitor has shown the sky of that pass exactly.
  ::testing::AssertionResult ShowsSky(int pass) {
    std::vector<bool> seen(monitors_.size(), false);
    std::vector<long> differ(monitors_.size(), -1);
    WaitFor(
        [&] {
          for (std::size_t i = 0; i < monitors_.size(); ++i) {
            if (seen[i]) continue;
            const Rect& m = monitors_[i];
            const Image want = SaverSky(m.width, m.height, pass);
            const Image got = Grab(d(), m.x, m.y, m.width, m.height);
            differ[i] = Differences(got, want);
            seen[i] = differ[i] == 0;
          }
          return std::find(seen.begin(), seen.end(), false) == seen.end();
        },
        std::chrono::milliseconds(2000 * pass + 15000), 25ms);
    std::ostringstream failed;
    for (std::size_t i = 0; i < monitors_.size(); ++i)
      if (!seen[i]) failed << " monitor " << i << ": " << differ[i] << " pixels differ;";
    if (failed.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pass " << pass << ":" << failed.str();
  }

  // Its exit status, waited for generously; how long it took is said.
  std::optional<int> WaitEnd(const char* after) {
    const auto from = Clock::now();
    const auto status = program_->WaitExit(20s);
    std::fprintf(
        stderr, "ended %lld ms after %s\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count()),
        after);
    return status;
  }

 private:
  XServer server_;
  std::vector<Rect> monitors_;
  std::unique_ptr<Process> program_;
};

class WineSaver : public ::testing::TestWithParam<Wm> {
 protected:
  WinePrefix prefix_{GetParam()};
};

TEST_P(WineSaver, SlashSCoversTheScreenWithTheProgramsSkies) {
  const ServerOptions options = GetParam() == Wm::kNone ? Bare(1024, 768) : Managed(1024, 768);
  SaverSession s(options, {{0, 0, 1024, 768}});
  const auto windows = ViewableWindows(s.d(), s.program().pid());
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(RootGeometry(s.d(), windows.front()), std::make_tuple(0, 0, 1024, 768));
  EXPECT_TRUE(s.ShowsSky(1));
  // No pointer over it, once the pointer has been over it: a nudge (which
  // does not end it), then the next pass, drawn after the nudge was taken.
  const auto [x, y] = PointerRest(options);
  WarpPointer(s.d(), x + 1, y);
  EXPECT_TRUE(s.ShowsSky(2));
  XFixesCursorImage* cursor = XFixesGetCursorImage(s.d());
  ASSERT_NE(cursor, nullptr);
  const std::size_t cursor_pixels = std::size_t{cursor->width} * cursor->height;
  EXPECT_EQ(std::count_if(cursor->pixels, cursor->pixels + cursor_pixels,
                          [](unsigned long argb) { return (argb >> 24) != 0; }),
            0)
      << cursor->width << " by " << cursor->height << " cursor";
  XFree(cursor);
  if (GetParam() == Wm::kOpenbox) {
    // Above every other window: the window manager is asked to keep it so.
    const auto state =
        AtomNames(s.d(), Property32(s.d(), windows.front(), "_NET_WM_STATE", XA_ATOM));
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, WineSaver, ::testing::Values(Wm::kNone, Wm::kOpenbox),
                         [](const auto& info) { return Name(info.param); });

// --- two monitors: Xorg's dummy outputs, as wine reads RandR's outputs ---

class WineSaverTwoMonitors : public ::testing::TestWithParam<std::tuple<Rect, Rect>> {
 protected:
  WinePrefix prefix_{Wm::kNone};
};

TEST_P(WineSaverTwoMonitors, EachMonitorShowsAWholeSkyOfItsOwn) {
  const auto [a, b] = GetParam();
  ServerOptions options =
      Bare(std::max(a.x + a.width, b.x + b.width), std::max(a.y + a.height, b.y + b.height));
  options.xorg = true;
  options.monitors = {a, b};
  SaverSession s(options, {a, b});
  EXPECT_EQ(ViewableWindows(s.d(), s.program().pid()).size(), 2u);
  EXPECT_TRUE(s.ShowsSky(1));
  EXPECT_TRUE(s.ShowsSky(2));
  // A move onto the second monitor ends it too.
  MovePointer(s.d(), b.x + b.width / 2, b.y + b.height / 2);
  EXPECT_EQ(s.WaitEnd("moving to the second monitor"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WineSaverTwoMonitors,
    ::testing::Values(std::make_tuple(Rect{0, 0, 1280, 800}, Rect{1280, 0, 1280, 800}),
                      std::make_tuple(Rect{0, 0, 1280, 1024}, Rect{1280, 0, 1024, 768})),
    [](const auto& info) {
      return std::get<1>(info.param).width == 1280 ? "SideBySide" : "Unequal";
    });

// --- what ends it ---

enum class Wake { kKey, kLeft, kRight, kMiddle, kFarMove, kOtherWindow, kNudge };
struct WakeCase {
  const char* name;
  Wake input;
  bool ends;
};
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class WineSaverInput : public ::testing::TestWithParam<WakeCase> {
 protected:
  WinePrefix prefix_{Wm::kNone};
};

TEST_P(WineSaverInput, EndsAtOnceOnInputButNotOnANudge) {
  constexpr int kW = 800, kH = 600;
  SaverSession s(Bare(kW, kH), {{0, 0, kW, kH}});
  ASSERT_TRUE(s.ShowsSky(1));  // up, and between two passes
  Display* d = s.d();
  std::unique_ptr<Process> other;
  switch (GetParam().input) {
    case Wake::kKey:
      PressKey(d, XK_a);
      break;
    case Wake::kLeft:
      Click(d, 1);
      break;
    case Wake::kMiddle:
      Click(d, 2);
      break;
    case Wake::kRight:
      Click(d, 3);
      break;
    case Wake::kFarMove:
      MovePointer(d, kW / 2 + 40, kH / 2);
      break;
    case Wake::kNudge:
      WarpPointer(d, kW / 2 + 3, kH / 2 - 3);  // within a few pixels
      break;
    case Wake::kOtherWindow:
      // Another program takes the activation.
      other = std::make_unique<Process>(
          std::vector<std::string>{"wine", LORVENTI_WIN32_SAVER_HOST, "activate"},
          s.server().name());
      break;
  }
  XSync(d, False);
  if (GetParam().ends) {
    EXPECT_EQ(s.WaitEnd(GetParam().name), 0);
  } else {
    // The nudge came before the next tick: the pass after it is drawn.
    EXPECT_TRUE(s.ShowsSky(2));
    EXPECT_TRUE(s.program().Running());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WineSaverInput,
                         ::testing::Values(WakeCase{"Key", Wake::kKey, true},
                                           WakeCase{"LeftButton", Wake::kLeft, true},
                                           WakeCase{"RightButton", Wake::kRight, true},
                                           WakeCase{"MiddleButton", Wake::kMiddle, true},
                                           WakeCase{"FarMove", Wake::kFarMove, true},
                                           WakeCase{"OtherWindow", Wake::kOtherWindow, true},
                                           WakeCase{"Nudge", Wake::kNudge, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the preview and the settings, through lorventi-saver-host ---

// The host's lines, once it has ended.
std::string HostSays(const std::vector<std::string>& args) {
  XServer server(Bare(800, 600));
  std::vector<std::string> argv{"wine", LORVENTI_WIN32_SAVER_HOST};
  argv.insert(argv.end(), args.begin(), args.end());
  auto host = StartWine(argv, server, [](Process& p) { return p.WaitExit(60s) == 0; });
  return host->Stderr();
}

struct PreviewCase {
  const char* form;
  int width, height;
};
void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.form << " " << c.width; }

class WineSaverPreview : public ::testing::TestWithParam<PreviewCase> {
 protected:
  WinePrefix prefix_{Wm::kNone};
};

TEST_P(WineSaverPreview, DrawsInAChildOfTheWindowAtItsSizeAndEndsWithIt) {
  const PreviewCase& c = GetParam();
  const std::string said = HostSays({"preview", WinePath(LORVENTI_WIN32_SCR), c.form,
                                     std::to_string(c.width), std::to_string(c.height)});
  EXPECT_EQ(said,
            "child " + std::to_string(c.width) + " " + std::to_string(c.height) + "\nended 0\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, WineSaverPreview,
                         ::testing::Values(PreviewCase{"space", 152, 112},
                                           PreviewCase{"colon", 152, 112},
                                           PreviewCase{"upper", 320, 200}),
                         [](const auto& info) { return std::string(info.param.form); });

struct BoxCase {
  const char* name;
  std::vector<std::string> args;
  std::string said;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class WineSaverBox : public ::testing::TestWithParam<BoxCase> {
 protected:
  WinePrefix prefix_{Wm::kNone};
};

TEST_P(WineSaverBox, ShowsTheBoxAndEnds) {
  std::vector<std::string> args{"box", WinePath(LORVENTI_WIN32_SCR)};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(HostSays(args), GetParam().said);
}

const std::string kNoSettings = "box Лорвенти|This screen saver has no settings.\nended 0\n";
INSTANTIATE_TEST_SUITE_P(
    Table, WineSaverBox,
    ::testing::Values(
        BoxCase{"SlashC", {"/c"}, kNoSettings}, BoxCase{"NoArgument", {}, kNoSettings},
        BoxCase{"UpperCWithItsDialog", {"/C:1234"}, kNoSettings},
        // A handle that names no window (the dialog gone before it started).
        BoxCase{"PreviewInAWindowThatIsGone",
                {"/p:1"},
                "box Лорвенти|There is no window 1 to show the preview in.\nended 2\n"},
        BoxCase{"Unknown",
                {"/x"},
                "box Лорвенти|Usage: lorventi.scr /s (run), /p HWND (preview), /c (settings)."
                "\nended 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same boxes for a Russian user: the string table of the user's
// language. NOTE: wine 8 takes the user's (and the thread's) interface
// language from the C library's locale, so that locale must exist: the
// test makes its own with localedef, in a folder of its own (LOCPATH).
class WineSaverBoxRussian : public ::testing::TestWithParam<BoxCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        std::system(("localedef -i ru_RU -f UTF-8 '" + locales_ + "/ru_RU.UTF-8' >/dev/null 2>&1")
                        .c_str()) &
            0xFF00,
        0);
    setenv("LOCPATH", locales_.c_str(), 1);
    setenv("LANG", "ru_RU.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  void TearDown() override {
    unsetenv("LOCPATH");
    setenv("LANG", "C.UTF-8", 1);
    std::error_code ignored;
    std::filesystem::remove_all(locales_, ignored);
  }
  WinePrefix prefix_{Wm::kNone};
  std::string locales_ = [] {
    std::string dir = "/tmp/lorventi-locales-XXXXXX";
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp " + dir);
    return dir;
  }();
};

TEST_P(WineSaverBoxRussian, ShowsTheBoxInRussianAndEnds) {
  std::vector<std::string> args{"box", WinePath(LORVENTI_WIN32_SCR)};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(HostSays(args), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WineSaverBoxRussian,
    ::testing::Values(
        BoxCase{"SlashC", {"/c"}, "box Лорвенти|У этой заставки нет настроек.\nended 0\n"},
        BoxCase{"PreviewInAWindowThatIsGone",
                {"/p:1"},
                "box Лорвенти|Нет окна 1, в котором можно показать просмотр.\nended 2\n"},
        BoxCase{"Unknown",
                {"/x"},
                "box Лорвенти|Использование: lorventi.scr /s (показ), /p HWND "
                "(просмотр), /c (настройки).\nended 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
