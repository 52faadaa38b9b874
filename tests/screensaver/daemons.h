// The screen saver daemons a test runs the saver under, on a private X
// server: xscreensaver as nobody (it starts no hack as root), xsecurelock as
// root; and the saver's processes on that server, found from outside, as the
// daemons start them and not we.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/harness.h"

namespace savertest {

using namespace std::chrono_literals;

// The saver's processes running (not yet ended; a zombie has ended) with
// that display in their environment.
std::vector<pid_t> SaverProcesses(const std::string& display);
// Those with exactly that entry in their environment ("XDG_RUNTIME_DIR=...").
std::vector<pid_t> SaverProcessesWith(const std::string& entry);

// Waits until the screen's rectangle shows exactly that image; on failure
// says how many pixels differ at the last look (and writes what it saw to
// the test's output folder).
::testing::AssertionResult ShowsExactly(Display* d, int x, int y, const xtest::Image& want,
                                        std::chrono::milliseconds timeout);

// Waits until the rectangle shows a pass under way: the sky before it gone,
// its own not yet whole. Passes `from` on, the first one a look catches so;
// which, or nothing if none within the timeout.
std::optional<int> WaitForPassUnderWay(Display* d, int x, int y, int w, int h, int from,
                                       std::chrono::milliseconds timeout);

// A process group of our own, run to its end in the destructor.
class Daemon {
 public:
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  virtual ~Daemon();
  pid_t pid() const { return pid_; }
  std::string Log() const;
  // The exit status once it has ended by itself, or nothing after the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

 protected:
  Daemon() = default;
  void Start(const std::vector<std::string>& argv, const std::vector<std::string>& env);

  std::string home_;  // a folder of its own, removed with it
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// xscreensaver 6 with a ~/.xscreensaver of one hack: `command`, run with
// `mode: one`, no lock, no fading; it blanks when told to.
class XScreenSaver final : public Daemon {
 public:
  XScreenSaver(const xtest::XServer& server, const std::string& command);
  // xscreensaver-command with these arguments; its exit status.
  int Command(const std::vector<std::string>& args) const;

 private:
  std::string display_;
};

// xsecurelock with the saver as its XSECURELOCK_SAVER; it locks at once.
class XSecureLock final : public Daemon {
 public:
  XSecureLock(const xtest::XServer& server, const std::string& saver);
};

}  // namespace savertest
