// lorventi-saver on headless sway: full screen, the sky exact, ended by a key
// (wtype), and started by swayidle when the seat is idle. (Headless sway has
// no pointer to move: the pointer rule is tested on X11 and in memory.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "tests/screensaver/daemons.h"
#include "tests/screensaver/saver_sky.h"
#include "tests/wayland/compositor.h"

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
  return ::testing::AssertionFailure()
         << "pass " << pass << ": " << xtest::Differences(seen, want) << " pixels differ";
}

class OnSway : public ::testing::Test {
 protected:
  OnSway() : sway_(kW, kH, 1) { sway_.MakeCurrent(); }
  Sway sway_;
};

TEST_F(OnSway, FullScreenTheSkyIsExactAndAKeyEndsItWithZero) {
  Process saver({kSaver}, std::nullopt);
  ASSERT_TRUE(WaitFor([&] { return Shown(sway_) || !saver.Running(); }, 10s));
  ASSERT_TRUE(saver.Running()) << saver.Stderr();
  EXPECT_TRUE(ShowsSky(sway_, 1, 8s)) << saver.Stderr();
  ASSERT_EQ(wltest::Run({"wtype", "x"}, sway_.ClientEnv()), 0);
  EXPECT_EQ(saver.WaitExit(5s), 0) << saver.Stderr();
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
