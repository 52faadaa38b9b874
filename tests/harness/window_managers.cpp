// Window managers on a test's server: openbox, and the others people run,
// each started as a new user would, and waited for until it manages windows.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace xtest {
namespace {

// Whether the window manager on that display manages a new window: a probe
// window is reparented into a frame, or (by a window manager that draws no
// frames) given the WM_STATE that ICCCM has it set on the windows it manages.
// It runs in a child process, because a wedged window manager can hold the
// server grabbed and would hang us.
bool ManagesWindows(const std::string& name) {
  const pid_t group = HarnessGroup();
  const pid_t child = fork();
  if (child < 0) Fatal("fork");
  if (child == 0) {
    setpgid(0, group);
    Display* d = XOpenDisplay(name.c_str());
    if (!d) _exit(2);
    const Window root = DefaultRootWindow(d);
    const Window probe = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(d, probe);
    XSync(d, False);
    const bool managed = WaitFor(
        [&] {
          Window r, parent, *children = nullptr;
          unsigned n = 0;
          if (!XQueryTree(d, probe, &r, &parent, &children, &n)) return false;
          if (children) XFree(children);
          return parent != root || !Property32(d, probe, "WM_STATE", A(d, "WM_STATE")).empty();
        },
        5s);
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    _exit(managed ? 0 : 1);
  }
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 8s, 10ms);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void XServer::StartWindowManager() {
  // openbox runs its --startup command once it has started up. Until then we
  // keep off the display: a window mapped while it is still starting can
  // leave it deaf to every event after, with the server grabbed (seen with
  // openbox 3.6 on Xvfb, more often on a slow machine). So: wait for that
  // command, then make sure it manages a probe window, and if it has wedged
  // all the same, start it again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    char ready[] = "/tmp/lorventi-wm-XXXXXX";
    const int fd = mkstemp(ready);
    if (fd < 0) Fatal("mkstemp");
    close(fd);
    std::remove(ready);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    wm_ = Spawn({"openbox", "--sm-disable", "--startup", std::string("touch ") + ready},
                Environment({"DISPLAY=" + name_}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    const bool started = WaitFor([&] { return access(ready, F_OK) == 0; }, 20s);
    std::remove(ready);
    if (started) {
      std::this_thread::sleep_for(200ms);
      if (ManagesWindows(name_)) return;
    }
    // Gone, the window manager lets go of any grab it held.
    kill(wm_, SIGKILL);
    waitpid(wm_, nullptr, 0);
    wm_ = -1;
  }
  Fatal("openbox does not manage windows");
}

void XServer::StartOtherWindowManager(const WindowManager& wm) {
  char home[] = "/tmp/lorventi-home-XXXXXX";
  if (!mkdtemp(home)) Fatal("mkdtemp");
  wm_home_ = home;
  namespace fs = std::filesystem;
  auto files = wm.home_files;
  if (wm.home_files_from) {
    const auto made = wm.home_files_from(display_);
    files.insert(files.end(), made.begin(), made.end());
  }
  for (const auto& [path, content] : files) {
    const fs::path file = fs::path(wm_home_) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  const std::string runtime = wm_home_ + "/run";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  // A session bus of the window manager's own listens in its home: the
  // system's session.conf would put the socket's folder in /tmp, where it is
  // left behind when the bus is killed rather than ended.
  std::vector<std::string> command = wm.command;
  if (!command.empty() && command[0] == "dbus-run-session") {
    const std::string config = wm_home_ + "/session-bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <keep_umask/>\n"
                             "  <listen>unix:dir="
                          << runtime
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <standard_session_servicedirs/>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    command.insert(command.begin() + 1, "--config-file=" + config);
  }
  const std::string log = wm_home_ + "/window-manager.log";
  const std::vector<std::string> env = SessionEnvironment(
      {"DISPLAY=" + name_, "HOME=" + wm_home_, "XDG_CONFIG_HOME=" + wm_home_ + "/.config",
       "XDG_CACHE_HOME=" + wm_home_ + "/.cache", "XDG_DATA_HOME=" + wm_home_ + "/.local/share",
       "XDG_STATE_HOME=" + wm_home_ + "/.local/state", "XDG_RUNTIME_DIR=" + runtime});
  // NOTE: mutter 43 (--x11, under a session bus of its own) was seen to end
  // at its start, before any window of ours, on a busy machine: its log
  // stops after its first lines, with no error. It is started once more, as
  // a user whose desktop failed would log in again; a second failure fails
  // the test.
  for (int attempt = 1;; ++attempt) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    try {
      wm_group_ = Spawn(command, env, &actions, true);
    } catch (...) {
      posix_spawn_file_actions_destroy(&actions);
      throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    const std::optional<std::string> ended = WaitUntilManaging(wm, log);
    if (!ended) return;
    StopGroup(wm_group_);
    if (attempt == 2) Fatal(*ended);
    std::fprintf(stderr, "%s: starting it again\n", ended->c_str());
  }
}

// Waits until the window manager just started manages windows; what it said
// if it ended first.
std::optional<std::string> XServer::WaitUntilManaging(const WindowManager& wm,
                                                      const std::string& log) {
  // Some take seconds to start (kwin_x11 and mutter under a new session bus
  // on a busy machine); a user starts the program once the desktop is up.
  const auto end = Clock::now() + 40s;
  while (Clock::now() < end) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(wm_group_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == wm_group_) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      const std::string how = info.si_code == CLD_EXITED
                                  ? "with " + std::to_string(info.si_status)
                                  : "by signal " + std::to_string(info.si_status);
      return wm.name + " ended at start (" + how + "): " + text.str();
    }
    if (ManagesWindows(name_)) {
      std::this_thread::sleep_for(wm.settle);
      return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
  }
  Fatal(wm.name + " does not manage windows");
}

std::string I3Configuration() {
  std::ifstream in("/etc/i3/config");
  std::stringstream out;
  for (std::string line; std::getline(in, line);)
    if (line.find("i3-config-wizard") == std::string::npos) out << line << "\n";
  return out.str();
}

}  // namespace xtest
