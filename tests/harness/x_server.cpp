// A private X server for a test: Xvfb, or Xorg with dummy outputs, its
// monitors laid out, and our own connection to it.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

}  // namespace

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
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) +
                             "x" + std::to_string(options.depth);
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

}  // namespace xtest
