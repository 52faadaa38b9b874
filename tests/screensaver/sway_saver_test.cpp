// lorventi-saver on headless sway: full screen, the sky exact, ended by a key
// (wtype), a button or a pointer move of more than a few pixels (a virtual
// pointer of our own: headless sway has no input device), and started by
// swayidle when the seat is idle.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/harness/wayland_compositor.h"
#include "tests/screensaver/daemons.h"
#include "tests/screensaver/saver_sky.h"

namespace {

using namespace std::chrono_literals;
using wltest::Sway;
using xtest::Image;
using xtest::Process;
using xtest::WaitFor;

constexpr int kW = 800, kH = 600;
const std::string kSaver = LORVENTI_SAVER;

bool Shown(const Sway& sway) {
  return sway.Tree().find("\"app_id\": \"lorventi\"") != std::string::npos;
}

// Waits until the output shows exactly the saver's sky of that pass.
::testing::AssertionResult ShowsSky(const Sway& sway, int pass, std::chrono::milliseconds limit) {
  const Image want = savertest::SaverSky(kW, kH, pass);
  Image seen;
  if (WaitFor(
          [&] {
            seen = sway.Screen();
            return seen == want;
          },
          limit, 20ms))
    return ::testing::AssertionSuccess();
  xtest::WritePpm(seen, ::testing::TempDir() + "lorventi-saver-sway.ppm");
  return ::testing::AssertionFailure()
         << "pass " << pass << ": " << xtest::Differences(seen, want) << " pixels differ";
}

class OnSway : public ::testing::Test {
 protected:
  OnSway() : sway_(kW, kH, 1) { sway_.MakeCurrent(); }
  Sway sway_;
};

TEST_F(OnSway, FullScreenTheSkyIsExactAndAKeyEndsItWithZero) {
  // NOTE: wtype's virtual keyboard comes and goes with each run, and a key
  // it sends before the saver has taken up the seat's new keyboard is lost:
  // one run that only waits keeps a keyboard on the seat all along.
  const pid_t held = xtest::Spawn(
      {"wtype", "-s", "600000", "."},
      [&] {
        std::vector<std::string> env = sway_.ClientEnv();
        const char* path = std::getenv("PATH");
        env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
        return env;
      }(),
      nullptr, true);
  const bool keyboard = WaitFor(
      [&] {
        return sway_.Message({"-t", "get_inputs"}).find("\"type\": \"keyboard\"") !=
               std::string::npos;
      },
      10s);
  Process saver({kSaver}, std::nullopt);
  ASSERT_TRUE(keyboard);
  ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  EXPECT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
  ASSERT_EQ(wltest::Run({"wtype", "x"}, sway_.ClientEnv()), 0);
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
  kill(-held, SIGKILL);
  waitpid(held, nullptr, 0);
}

// A pointer on sway's seat for as long as it lives, moved and clicked on
// command; each command returns once sway has taken it.
class VirtualPointer {
 public:
  explicit VirtualPointer(const Sway& sway) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = sway.ClientEnv();
    pid_ = xtest::Spawn({LORVENTI_VIRTUAL_POINTER}, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    if (Answer() != "ready") throw std::runtime_error("no virtual pointer");
  }
  ~VirtualPointer() {
    fclose(to_);
    fclose(from_);
    waitpid(pid_, nullptr, 0);
  }
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  bool Move(int dx, int dy) { return Say("move " + std::to_string(dx) + " " + std::to_string(dy)); }
  bool Press(unsigned code) { return Say("button " + std::to_string(code)); }
  bool Hold(unsigned code) { return Say("down " + std::to_string(code)); }
  bool Let(unsigned code) { return Say("up " + std::to_string(code)); }

 private:
  bool Say(const std::string& line) {
    std::fprintf(to_, "%s\n", line.c_str());
    std::fflush(to_);
    return Answer() == "ok";
  }
  std::string Answer() {
    char line[64];
    if (!std::fgets(line, sizeof line, from_)) return "";
    std::string answer(line);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  pid_t pid_;
  FILE* to_;
  FILE* from_;
};

TEST_F(OnSway, APointerNudgedLeavesItAndMovedFurtherEndsItWithZero) {
  VirtualPointer pointer(sway_);
  Process saver({kSaver}, std::nullopt);
  ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
  ASSERT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
  // Where it is first seen, then nudged by a few pixels: the saver stays.
  ASSERT_TRUE(pointer.Move(1, 0));
  ASSERT_TRUE(pointer.Move(2, -3));
  ASSERT_TRUE(pointer.Move(-1, 2));
  ASSERT_TRUE(ShowsSky(sway_, 2, 6s)) << saver.Stderr();
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  ASSERT_TRUE(pointer.Move(20, 0));
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
}

// The buttons the toolkit knows (left, right, middle) end it; a side button
// is none of them, and the saver never hears of it.
TEST_F(OnSway, AnyButtonEndsItWithZero) {
  VirtualPointer pointer(sway_);
  for (const unsigned button : {BTN_RIGHT, BTN_MIDDLE, BTN_LEFT}) {
    Process saver({kSaver}, std::nullopt);
    ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
    ASSERT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
    ASSERT_TRUE(pointer.Press(button));
    EXPECT_EQ(saver.WaitExit(5s), 0) << button << ": " << saver.Stderr();
    ASSERT_TRUE(WaitFor([&] { return !Shown(sway_); }, 5s));
  }
}

// A press ends it as it comes, the button still held.
TEST_F(OnSway, AButtonHeldEndsItBeforeItIsLetGo) {
  VirtualPointer pointer(sway_);
  Process saver({kSaver}, std::nullopt);
  ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
  ASSERT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
  ASSERT_TRUE(pointer.Hold(BTN_LEFT));
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
  ASSERT_TRUE(pointer.Let(BTN_LEFT));
}

// A key ends it as it goes down, held down by wtype until the end.
TEST_F(OnSway, AKeyHeldEndsItBeforeItIsLetGo) {
  const std::vector<std::string> env = [&] {
    std::vector<std::string> e = sway_.ClientEnv();
    const char* path = std::getenv("PATH");
    e.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    return e;
  }();
  // NOTE: as above, a keyboard on the seat all along (wtype 0.4's comes and
  // goes with each run).
  const pid_t keyboard = xtest::Spawn({"wtype", "-s", "600000", "."}, env, nullptr, true);
  ASSERT_TRUE(WaitFor(
      [&] {
        return sway_.Message({"-t", "get_inputs"}).find("\"type\": \"keyboard\"") !=
               std::string::npos;
      },
      10s));
  Process saver({kSaver}, std::nullopt);
  ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
  ASSERT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
  // Pressed, then held for ten minutes: the release never comes in the test.
  const pid_t held = xtest::Spawn({"wtype", "-P", "x", "-s", "600000"}, env, nullptr, true);
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
  for (const pid_t group : {held, keyboard}) {
    kill(-group, SIGKILL);
    waitpid(group, nullptr, 0);
  }
}

// As on X11: SIGTERM, SIGINT and SIGHUP end it with 0 and not a word, its
// window going with it.
TEST_F(OnSway, AnEndingSignalEndsItWithZero) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    Process saver({kSaver}, std::nullopt);
    ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
    ASSERT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
    kill(saver.pid(), signal);
    EXPECT_EQ(saver.WaitExit(5s), 0) << sigabbrev_np(signal) << ": " << saver.Stderr();
    EXPECT_EQ(saver.Stderr(), "") << sigabbrev_np(signal);
    ASSERT_TRUE(WaitFor([&] { return !Shown(sway_); }, 5s));
  }
}

TEST_F(OnSway, SwayidleStartsItOnIdleAndItShowsTheSky) {
  const std::string runtime = "XDG_RUNTIME_DIR=" + sway_.runtime_dir();
  ASSERT_TRUE(savertest::SaverProcessesWith(runtime).empty());
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = sway_.ClientEnv();
  env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  const pid_t idle = xtest::Spawn({"swayidle", "-w", "timeout", "1", kSaver}, env, nullptr, true);
  ASSERT_TRUE(WaitFor([&] { return savertest::SaverProcessesWith(runtime).size() == 1; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return Shown(sway_); }, 10s));
  EXPECT_TRUE(ShowsSky(sway_, 1, 8s));
  kill(-idle, SIGTERM);
  waitpid(idle, nullptr, 0);
  for (const pid_t saver : savertest::SaverProcessesWith(runtime)) kill(saver, SIGKILL);
}

}  // namespace
