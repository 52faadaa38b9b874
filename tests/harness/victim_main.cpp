// A test's whole cast, for the harness's own test to end in mid-run: Xvfb
// with openbox and the program on it, the test compositor with the program
// on it, headless sway, and a process group of its own with a child of its
// own. It says "ready" and the harness's process group, then waits: killed,
// or with "crash" as its argument, crashing once its input ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/harness.h"
#include "tests/harness/wayland_compositor.h"

namespace {

// How many processes named "sleep" are in that process group, from /proc.
int Sleepers(pid_t group) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // not a process, or gone meanwhile
    // pid (name) state ppid pgrp ...
    const auto close = stat.rfind(')');
    if (close == std::string::npos ||
        stat.compare(stat.find('(') + 1, close - stat.find('(') - 1, "sleep") != 0)
      continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent, pgrp;
    if (rest >> state >> parent >> pgrp && pgrp == group) ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool crash = argc > 1 && std::strcmp(argv[1], "crash") == 0;
  xtest::XServer server(xtest::Managed(640, 480));
  xtest::Process on_x({LORVENTI_EXE}, server.name());
  wltest::TestCompositor compositor(640, 480);
  compositor.MakeCurrent();
  xtest::Process on_wayland({LORVENTI_EXE}, std::nullopt);
  if (!compositor.Said("mapped", std::chrono::seconds(20))) return 2;
  wltest::Sway sway(640, 480, 1);
  // As a window manager with helpers of its own is run. The shell starts
  // its sleeps in its own time: "ready" waits until both have started.
  const pid_t helpers =
      xtest::Spawn({"sh", "-c", "sleep 600 & sleep 600"}, {"PATH=/usr/bin:/bin"}, nullptr, true);
  if (!xtest::WaitFor([&] { return Sleepers(helpers) == 2; }, std::chrono::seconds(20))) return 2;
  if (!xtest::WaitFor(
          [&] { return xtest::FindViewableWindow(server.display(), on_x.pid()).has_value(); },
          std::chrono::seconds(20)))
    return 2;
  std::printf("ready %d\n", static_cast<int>(xtest::HarnessGroup()));
  std::fflush(stdout);
  if (!crash) {
    for (;;) pause();
  }
  char c;
  while (read(0, &c, 1) == 1) {
  }
  raise(SIGSEGV);
  return 3;
}
