// The harness ends what a test started however the test ends: a test killed
// with SIGKILL, as ctest kills one at its timeout, or one that crashes,
// leaves none of its servers, window managers or programs behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;

struct ProcessInfo {
  std::string name;
  char state;
  pid_t parent, group;
};

// Every process on the machine, from /proc.
std::map<pid_t, ProcessInfo> Processes() {
  std::map<pid_t, ProcessInfo> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // pid (name) state ppid pgrp ...: the name may hold spaces and brackets.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessInfo p;
    p.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    rest >> p.state >> p.parent >> p.group;
    all[std::stoi(pid)] = p;
  }
  return all;
}

// The process and all that descend from it.
std::set<pid_t> Descendants(pid_t root) {
  const auto all = Processes();
  std::set<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, p] : all)
      if (found.count(p.parent) && found.insert(pid).second) grew = true;
  }
  return found;
}

// What is still alive (a zombie holds nothing) of those, or in that group.
std::vector<std::string> Left(const std::set<pid_t>& pids, pid_t group) {
  std::vector<std::string> left;
  for (const auto& [pid, p] : Processes())
    if ((pids.count(pid) || p.group == group) && p.state != 'Z')
      left.push_back(p.name + " (" + std::to_string(pid) + ")");
  return left;
}

enum class End { kKilled, kCrashed };
struct EndCase {
  const char* name;
  End end;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class TestThatEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(TestThatEnds, LeavesNoneOfItsProcessesASecondLater) {
  int out[2], in[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> argv{LORVENTI_HARNESS_VICTIM};
  if (GetParam().end == End::kCrashed) argv.emplace_back("crash");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t victim = xtest::Spawn(argv, env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);

  std::string said;
  pollfd p{out[0], POLLIN, 0};
  char buffer[256];
  while (said.find('\n') == std::string::npos && poll(&p, 1, 60'000) == 1) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  int group = 0;
  ASSERT_EQ(std::sscanf(said.c_str(), "ready %d", &group), 1) << "the test never got going";
  const std::set<pid_t> started = Descendants(victim);
  // Xvfb, openbox, the program twice, the test compositor, sway, the shell
  // and its two sleeps, the guardian, and the test itself: each had started
  // by "ready".
  EXPECT_GE(started.size(), 11u);

  if (GetParam().end == End::kKilled) kill(victim, SIGKILL);
  close(in[1]);  // the crashing one crashes now
  int status = 0;
  ASSERT_EQ(waitpid(victim, &status, 0), victim);
  ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0) << status;
  close(out[0]);

  std::vector<std::string> left;
  xtest::WaitFor(
      [&] {
        left = Left(started, group);
        return left.empty();
      },
      1s, 50ms);
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

INSTANTIATE_TEST_SUITE_P(Harness, TestThatEnds,
                         ::testing::Values(EndCase{"KilledWithSigkill", End::kKilled},
                                           EndCase{"Crashed", End::kCrashed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
