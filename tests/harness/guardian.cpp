// The guardian that ends whatever a test starts, however the test ends,
// and the one way children are started under it.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

namespace xtest {
namespace {

// Everything a test starts ends with the test, however the test ends: a
// guardian process, forked before the first child, leads a process group
// that every child joins, and holds the reading end of a pipe only this
// process writes to. When this process is gone (it returned, crashed, or was
// killed by ctest at its timeout), the pipe reads end-of-file and the
// guardian kills the group, and the groups of their own it was told of: no
// server, window manager or program is left to the machine. (A death signal
// would not do: it is cleared when sway drops to nobody, and it reaches no
// grandchild.) The pipe also carries those other groups, as pids: positive
// when one starts, negative once it is ended.
struct Guardian {
  pid_t group = -1;
  int pipe = -1;
};

[[noreturn]] void Guard(int reading_end) {
  // Only async-signal-safe calls from here on: the test may have threads.
  const int devnull = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(devnull, fd);  // not ctest's pipe, which it waits on
  dup2(reading_end, 3);
  closefrom(4);  // the writing end among them, or no end-of-file would come
  pid_t groups[256];
  std::size_t n = 0;
  for (;;) {
    std::int32_t told;
    const ssize_t got = read(3, &told, sizeof told);
    if (got < 0 && errno == EINTR) continue;
    if (got != sizeof told) break;
    if (told > 0 && n < std::size(groups)) groups[n++] = told;
    for (std::size_t i = 0; told < 0 && i < n; ++i)
      if (groups[i] == -told) groups[i--] = groups[--n];
  }
  for (std::size_t i = 0; i < n; ++i) kill(-groups[i], SIGKILL);
  // Our own group, this process included; never the test's, which is its
  // runner's too, should we have failed to leave it.
  if (getpgrp() == getpid()) kill(0, SIGKILL);
  _exit(0);
}

const Guardian& TheGuardian() {
  static const Guardian guardian = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) Fatal("pipe");
    // Above the standard three, whatever of them this process lacks.
    const int reading_end = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
    if (reading_end < 0) Fatal("fcntl");
    close(fds[0]);
    const pid_t pid = fork();
    if (pid < 0) Fatal("fork");
    if (pid == 0) {
      setpgid(0, 0);
      Guard(reading_end);
    }
    setpgid(pid, pid);  // as the guardian does itself: whichever comes first
    close(reading_end);
    return Guardian{pid, fds[1]};
  }();
  return guardian;
}

}  // namespace

pid_t HarnessGroup() { return TheGuardian().group; }

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions, bool own_group) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // The child starts with every signal at its default and none blocked,
  // whatever this process has done with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A process group of its own, led by the child, takes in whatever it
  // starts in turn, so that all of it can be ended together; otherwise the
  // guardian's, which ends everything in it with the test.
  posix_spawnattr_setpgroup(&attributes, own_group ? 0 : HarnessGroup());
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid;
  const int failed = posix_spawnp(&pid, args[0], actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (failed) Fatal("cannot start " + argv[0]);
  if (own_group) TellGuardian(pid);
  return pid;
}

namespace internal {

void TellGuardian(pid_t group_started_or_ended) {
  const std::int32_t told = group_started_or_ended;
  if (write(TheGuardian().pipe, &told, sizeof told) != sizeof told) Fatal("the guardian is gone");
}

// Ends a process group: its leader first, then whatever is left in it. The
// leader is reaped last, so that its pid, which names the group, cannot be
// taken by anyone else meanwhile.
void StopGroup(pid_t& leader) {
  if (leader <= 0) return;
  kill(-leader, SIGTERM);
  siginfo_t info{};
  const bool ended = WaitFor(
      [&] {
        info.si_pid = 0;
        return waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == leader;
      },
      2s, 10ms);
  kill(-leader, SIGKILL);
  if (!ended) kill(leader, SIGKILL);
  TellGuardian(-leader);
  waitpid(leader, nullptr, 0);
  leader = -1;
}

}  // namespace internal

}  // namespace xtest
