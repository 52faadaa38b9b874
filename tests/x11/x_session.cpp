// A private X server for each test, and a user's hands and eyes on it.
#include "tests/x11/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace xtest {
namespace {

// The programs under test create and destroy windows while a test looks
// through the tree: a window gone between listing it and asking about it is
// no error. Anything else is Xlib's to report (it ends the test).
XErrorHandler xlib_errors = nullptr;
int IgnoreGoneWindows(Display* d, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
  return xlib_errors ? xlib_errors(d, e) : 0;
}

[[noreturn]] void Fatal(const std::string& what) { throw std::runtime_error(what); }

// The environment without DISPLAY, plus what is given.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The environment of a user's session of their own: the host's display,
// session bus and per-user folders left out, those given put in.
std::vector<std::string> SessionEnvironment(const std::vector<std::string>& extra) {
  const char* const dropped[] = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "HOME=",
      "XDG_",     "SESSION_MANAGER=", "DESKTOP_SESSION="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    bool keep = true;
    for (const char* prefix : dropped) keep = keep && v.rfind(prefix, 0) != 0;
    if (keep) env.emplace_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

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

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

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

void TellGuardian(pid_t group_started_or_ended) {
  const std::int32_t told = group_started_or_ended;
  if (write(TheGuardian().pipe, &told, sizeof told) != sizeof told) Fatal("the guardian is gone");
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

void RemoveFolder(std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  path.clear();
}

void StopAll(pid_t& wm, pid_t& wm_group, pid_t& server, std::string& home, std::string& xorg_dir) {
  Stop(wm);
  StopGroup(wm_group);
  Stop(server);
  RemoveFolder(home);
  RemoveFolder(xorg_dir);
}

// Runs a command to its end; throws unless it ends with 0.
void RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& a : argv) command += " " + a;
    Fatal("failed:" + command);
  }
}

XServer::XServer(const ServerOptions& options) {
  try {
    Start(options);
  } catch (...) {
    if (display_) XCloseDisplay(display_);
    StopAll(wm_, wm_group_, server_, wm_home_, xorg_dir_);
    throw;
  }
}

void XServer::Start(const ServerOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) Fatal("pipe");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the server gets the writing end only
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  if (options.xorg) {
    posix_spawn_file_actions_destroy(&actions);
    StartXorg(fds[1]);
  } else {
    // -noreset: the root's properties (the resources, the window
    // manager's) must outlive any one client, the probes included.
    std::vector<std::string> argv{"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                  "-screen",   "0",          screen,
                                  "-nolisten", "tcp",        "-noreset"};
    argv.insert(argv.end(), options.xvfb_arguments.begin(), options.xvfb_arguments.end());
    server_ = Spawn(argv, Environment({}), &actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty() && options.xorg) {
    // Its log says why (no dummy driver, not allowed to start one): the
    // errors in it, as the folder goes with the server.
    std::ifstream in(xorg_dir_ + "/Xorg.log");
    std::string errors;
    for (std::string line; std::getline(in, line);)
      if (line.find("(EE)") != std::string::npos) errors += "\n" + line;
    Fatal("Xorg with the dummy driver did not start" + errors);
  }
  if (number.empty()) Fatal("Xvfb did not start");
  name_ = ":" + number;
  if (!options.monitors.empty()) LayOutMonitors(options);
  if (options.window_manager) StartWindowManager();
  display_ = XOpenDisplay(name_.c_str());
  if (!display_) Fatal("cannot open " + name_);
  // The handler is the process's: set once, keeping Xlib's own behind it.
  if (!xlib_errors) xlib_errors = XSetErrorHandler(IgnoreGoneWindows);
  // Our connection is ours: the processes we start must not inherit it.
  fcntl(ConnectionNumber(display_), F_SETFD, FD_CLOEXEC);
  if (options.hear_root_messages) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  if (options.other_window_manager) StartOtherWindowManager(*options.other_window_manager);
  if (options.dpi || options.xft_dpi) {
    const std::string dpi = options.xft_dpi ? *options.xft_dpi : std::to_string(*options.dpi);
    const std::string resources = "Xft.dpi:\t" + dpi + "\n";
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.c_str()),
                    static_cast<int>(resources.size()));
    XSync(display_, False);
  }
}

void XServer::StartXorg(int displayfd) {
  // Real RandR outputs, as mutter and kwin_x11 read them (they pass over
  // the monitors of `xrandr --setmonitor`): the dummy driver's, which needs
  // Xorg started as root. A machine where it cannot start fails the test.
  char dir[] = "/tmp/lorventi-xorg-XXXXXX";
  if (!mkdtemp(dir)) Fatal("mkdtemp");
  xorg_dir_ = dir;
  const std::string config = xorg_dir_ + "/xorg.conf";
  std::ofstream(config) << "Section \"ServerFlags\"\n"
                           "  Option \"AutoAddDevices\" \"false\"\n"
                           "  Option \"AutoAddGPU\" \"false\"\n"
                           "  Option \"DontVTSwitch\" \"true\"\n"
                           "EndSection\n"
                           "Section \"Device\"\n"
                           "  Identifier \"dummy\"\n"
                           "  Driver \"dummy\"\n"
                           "  VideoRam 256000\n"
                           "EndSection\n"
                           "Section \"Monitor\"\n"
                           "  Identifier \"monitor\"\n"
                           "  HorizSync 5.0-1000.0\n"
                           "  VertRefresh 5.0-200.0\n"
                           "EndSection\n"
                           "Section \"Screen\"\n"
                           "  Identifier \"screen\"\n"
                           "  Device \"dummy\"\n"
                           "  Monitor \"monitor\"\n"
                           "  DefaultDepth 24\n"
                           "  SubSection \"Display\"\n"
                           "    Depth 24\n"
                           "    Virtual 4096 2304\n"
                           "  EndSubSection\n"
                           "EndSection\n";
  const std::string log = xorg_dir_ + "/Xorg.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  try {
    server_ = Spawn({"Xorg", "-displayfd", std::to_string(displayfd), "-config", config, "-logfile",
                     log, "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"},
                    Environment({}), &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

void XServer::LayOutMonitors(const ServerOptions& options) {
  const std::vector<std::string> env = Environment({"DISPLAY=" + name_});
  const auto size = [](const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height);
  };
  const auto place = [](const Rect& r) { return std::to_string(r.x) + "x" + std::to_string(r.y); };
  if (options.xorg) {
    std::vector<std::string> outputs{"xrandr"};
    for (std::size_t i = 0; i < options.monitors.size(); ++i) {
      const Rect& m = options.monitors[i];
      const std::string output = "DUMMY" + std::to_string(i);
      RunToEnd({"xrandr", "--addmode", output, size(m)}, env);
      outputs.insert(outputs.end(), {"--output", output, "--mode", size(m), "--pos", place(m)});
      if (i == 0) outputs.push_back("--primary");
    }
    RunToEnd(outputs, env);
  } else {
    for (std::size_t i = 0; i < options.monitors.size(); ++i) {
      const Rect& m = options.monitors[i];
      // Sizes in millimetres as at 96 dpi; the first takes over the
      // screen's own output, so that it is the only monitor besides ours.
      const std::string geometry =
          std::to_string(m.width) + "/" + std::to_string(m.width * 254 / 960) + "x" +
          std::to_string(m.height) + "/" + std::to_string(m.height * 254 / 960) + "+" +
          std::to_string(m.x) + "+" + std::to_string(m.y);
      const std::string name = (i == 0 ? "*" : "") + std::string(1, static_cast<char>('A' + i));
      RunToEnd({"xrandr", "--setmonitor", name, geometry, i == 0 ? "screen" : "none"}, env);
    }
  }
  // NOTE: wine 8 can leave out an output that nobody has asked RandR about
  // since it was set up: one query, as a desktop's own tools would make.
  RunToEnd({"xrandr"}, env);
  // The pointer on the first, as the user's is when they start the program.
  Display* d = XOpenDisplay(name_.c_str());
  if (!d) Fatal("cannot open " + name_);
  const Rect& a = options.monitors.front();
  XTestFakeMotionEvent(d, DefaultScreen(d), a.x + a.width / 2, a.y + a.height / 2, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
}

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

int XServer::RootMessages(Window about, const char* type) {
  XSync(display_, False);
  const Atom wanted = A(display_, type);
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.type == ClientMessage && e.xclient.message_type == wanted)
      heard_.emplace_back(e.xclient.window, wanted);
  }
  return static_cast<int>(std::count(heard_.begin(), heard_.end(), std::make_pair(about, wanted)));
}

XServer::~XServer() {
  if (display_ && server_ > 0) XCloseDisplay(display_);
  StopAll(wm_, wm_group_, server_, wm_home_, xorg_dir_);
}

void XServer::Kill() {
  // Our own connection is closed first: closing it once the server is gone
  // would end this process through Xlib's I/O error handler.
  XCloseDisplay(display_);
  display_ = nullptr;
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  server_ = -1;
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

Image Grab(Display* d, int x, int y, int w, int h) {
  return Grab(d, DefaultRootWindow(d), x, y, w, h);
}

namespace {

// A window's pixels in a rectangle, as the server holds them. They come
// through shared memory (MIT-SHM) where the server and the system allow it:
// the server copies them once, where XGetImage sends them through the
// socket, which for an 8K screen on a busy machine takes longer than a sky
// stays up.
class WindowImage {
 public:
  WindowImage(Display* d, Window window, int x, int y, int w, int h) : display_(d) {
    if (!Share(window, x, y, w, h)) {
      Unshare();
      image_ = XGetImage(d, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                         AllPlanes, ZPixmap);
      if (!image_) Fatal("XGetImage failed");
    }
    // Xvfb at depth 24: 8 bits a channel, red highest. Such 32-bit pixels
    // are read straight from the image (XGetPixel is too slow for 8K).
    direct_ = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst;
  }
  ~WindowImage() {
    if (segment_.shmaddr) {
      Unshare();
    } else {
      XDestroyImage(image_);
    }
  }
  WindowImage(const WindowImage&) = delete;
  WindowImage& operator=(const WindowImage&) = delete;

  // Rows of 32-bit pixels, red highest, as they lie in the image (with a
  // byte of alpha or padding on top), if it has them.
  bool direct() const { return direct_; }
  const std::uint8_t* Row(int row) const {
    return reinterpret_cast<const std::uint8_t*>(image_->data) +
           static_cast<std::size_t>(row) * image_->bytes_per_line;
  }
  // A pixel as 0x00RRGGBB.
  std::uint32_t At(int col, int row) const {
    std::uint32_t p;
    if (direct_) {
      std::memcpy(&p, Row(row) + static_cast<std::size_t>(col) * 4, 4);
    } else {
      p = static_cast<std::uint32_t>(XGetPixel(image_, col, row));
    }
    return p & 0xFFFFFF;
  }

 private:
  bool Share(Window window, int x, int y, int w, int h) {
    if (!XShmQueryExtension(display_)) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    image_ = XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth),
                             ZPixmap, nullptr, &segment_, static_cast<unsigned>(w),
                             static_cast<unsigned>(h));
    if (!image_) return false;
    const int id =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    // Marked for removal at once: it goes with the last detach, whatever
    // becomes of this process.
    shmctl(id, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return false;
    segment_.shmid = id;
    segment_.shmaddr = image_->data = static_cast<char*>(memory);
    segment_.readOnly = False;
    attached_ = XShmAttach(display_, &segment_);
    return attached_ && XShmGetImage(display_, window, image_, x, y, AllPlanes);
  }

  void Unshare() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      attached_ = false;
    }
    if (segment_.shmaddr) shmdt(segment_.shmaddr);
    segment_.shmaddr = nullptr;
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }

  Display* display_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  bool direct_ = false;
};

std::uint32_t ServerPixel(toolkit::Color c) {
  return static_cast<std::uint32_t>(toolkit::Red(c)) << 16 |
         static_cast<std::uint32_t>(toolkit::Green(c)) << 8 | toolkit::Blue(c);
}

}  // namespace

Image Grab(Display* d, Window window, int x, int y, int w, int h) {
  const WindowImage xi(d, window, x, y, w, h);
  Image image{w, h, std::vector<toolkit::Color>(static_cast<std::size_t>(w) * h)};
  toolkit::Color* out = image.pixels.data();
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) {
      const std::uint32_t p = xi.At(col, row);
      *out++ = toolkit::Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
  return image;
}

ScreenMatch::ScreenMatch(const Image& want)
    : width_(want.width), height_(want.height), raw_(want.pixels.size()) {
  std::transform(want.pixels.begin(), want.pixels.end(), raw_.begin(), ServerPixel);
}

long ScreenMatch::Look(Display* d, Window window, int x, int y) const {
  const WindowImage xi(d, window, x, y, width_, height_);
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
  long differ = 0;
  for (int row = 0; row < height_; ++row) {
    const std::uint32_t* wanted = raw_.data() + static_cast<std::size_t>(row) * width_;
    if (xi.direct() && std::memcmp(xi.Row(row), wanted, row_bytes) == 0) continue;
    for (int col = 0; col < width_; ++col) differ += xi.At(col, row) != wanted[col];
  }
  return differ;
}

void WritePpm(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (toolkit::Color c : image.pixels)
    out << static_cast<char>(toolkit::Red(c)) << static_cast<char>(toolkit::Green(c))
        << static_cast<char>(toolkit::Blue(c));
}

long Differences(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

std::optional<Window> FindViewableWindow(Display* d, pid_t pid) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> queue{DefaultRootWindow(d)};
  // Top-level windows may sit inside a window manager's frame: look down
  // the tree for the one carrying the pid.
  while (!queue.empty()) {
    const Window w = queue.back();
    queue.pop_back();
    const auto pids = Property32(d, w, "_NET_WM_PID", XA_CARDINAL);
    // A process may own windows that are never shown (wine's IME window,
    // a hidden owner): look on past them.
    if (pids.size() == 1 && static_cast<pid_t>(pids[0]) == pid) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) return w;
      continue;
    }
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) queue.push_back(children[i]);
      if (children) XFree(children);
    }
  }
  return std::nullopt;
}

Window FrameOf(Display* d, Window w) {
  const Window root = DefaultRootWindow(d);
  while (true) {
    Window r, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &count)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

std::tuple<int, int, int, int> RootGeometry(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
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

void MovePointer(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XSync(d, False);
}

void Click(Display* d, unsigned x_button, const std::vector<unsigned long>& modifier_keysyms) {
  for (auto k : modifier_keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
  XTestFakeButtonEvent(d, x_button, True, CurrentTime);
  XTestFakeButtonEvent(d, x_button, False, CurrentTime);
  for (auto k : modifier_keysyms) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
  XSync(d, False);
}

void PressKey(Display* d, unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

std::vector<unsigned long> Property32(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, A(d, name), 0, 1 << 20, False, type, &actual, &format, &count,
                         &remaining, &data) == Success &&
      actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return items;
}

std::string PropertyString(Display* d, Window w, const char* name, const char* type) {
  Atom actual;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  std::string s;
  if (XGetWindowProperty(d, w, A(d, name), 0, 1 << 16, False, A(d, type), &actual, &format, &count,
                         &remaining, &data) == Success &&
      format == 8 && data)
    s.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return s;
}

std::vector<std::string> AtomNames(Display* d, const std::vector<unsigned long>& atoms) {
  std::vector<std::string> names;
  for (auto a : atoms) {
    char* n = XGetAtomName(d, static_cast<Atom>(a));
    names.emplace_back(n ? n : "");
    if (n) XFree(n);
  }
  return names;
}

void SendClientMessage(Display* d, Window w, const char* type, std::vector<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = A(d, type);
  e.xclient.format = 32;
  for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

std::string I3Configuration() {
  std::ifstream in("/etc/i3/config");
  std::stringstream out;
  for (std::string line; std::getline(in, line);)
    if (line.find("i3-config-wizard") == std::string::npos) out << line << "\n";
  return out.str();
}

}  // namespace xtest
