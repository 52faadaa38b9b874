// Children of a test: the program with its standard error kept, commands
// run to their end, and waiting for what they do.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace xtest {
namespace internal {

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Runs a command to its end; throws unless it ends with 0.
void RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (RunForStatus(argv, env) != 0) {
    std::string command;
    for (const auto& a : argv) command += " " + a;
    Fatal("failed:" + command);
  }
}

}  // namespace internal

int RunForStatus(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  try {
    pid = Spawn(argv, env, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Process::Process(const std::vector<std::string>& argv, const std::optional<std::string>& display) {
  char path[] = "/tmp/lorventi-stderr-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) Fatal("mkstemp");
  close(fd);
  stderr_path_ = path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, path, O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> extra;
  if (display) extra.push_back("DISPLAY=" + *display);
  try {
    pid_ = Spawn(argv, Environment(extra), &actions);
  } catch (...) {
    // No destructor runs for a constructor that throws.
    posix_spawn_file_actions_destroy(&actions);
    std::remove(path);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
  if (!status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::remove(stderr_path_.c_str());
}

std::optional<int> Process::WaitExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!status_) {
    int raw;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      break;
    }
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

bool Process::Running() { return !WaitExit(0ms).has_value(); }

std::string Process::Stderr() const {
  std::ifstream in(stderr_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step) {
  const auto end = Clock::now() + timeout;
  while (true) {
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace xtest
