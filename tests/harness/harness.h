// A private X server for a test, the program running on it, and what a
// person would do and see there: clicks and keys through XTest, the screen
// through XGetImage.
#pragma once

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "toolkit/toolkit.h"

namespace xtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window manager other than openbox, run as a new user would run it: with
// its own default configuration, in a home of its own that goes with it.
struct WindowManager {
  std::string name;
  std::vector<std::string> command;
  // Files to put in that home first, by path inside it.
  std::vector<std::pair<std::string, std::string>> home_files;
  // How long its desktop takes to settle once it manages windows: its
  // panels, bars and banners come up (and go) in that time.
  std::chrono::milliseconds settle = 1s;
  // Files to put in that home made from what the server shows once it is
  // up (its monitors, say), by path inside it.
  std::function<std::vector<std::pair<std::string, std::string>>(Display*)> home_files_from;
};

// i3's default configuration, for a home of its own: what it makes when a new
// user first starts it, without the question it asks them.
std::string I3Configuration();

// A monitor's place on the screen.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct ServerOptions {
  ServerOptions() = default;
  ServerOptions(int w, int h, bool wm = false, std::optional<int> xft = std::nullopt)
      : width(w), height(h), window_manager(wm), dpi(xft) {}

  int width = 1366, height = 768;
  bool window_manager = false;  // openbox
  std::optional<int> dpi;       // Xft.dpi in the resource database
  std::optional<WindowManager> other_window_manager;
  std::optional<std::string> xft_dpi;  // Xft.dpi as written, however odd
  // Our connection hears the client messages sent to the root, as the
  // window manager does (EWMH requests are sent with SubstructureNotify).
  bool hear_root_messages = false;
  // The screen cut into these monitors, the first primary and holding the
  // pointer: RandR monitors on Xvfb (`xrandr --setmonitor`), or with xorg
  // the outputs of Xorg's dummy driver, placed so (the screen's size then
  // follows from them, and width and height are only the test's own).
  std::vector<Rect> monitors;
  bool xorg = false;
  std::vector<std::string> xvfb_arguments;  // more of them, after the first screen's
  // Xvfb's screen depth: 24 is TrueColor; 8 is PseudoColor, a colour map of
  // 256 cells that each client fills as it asks for colours.
  int depth = 24;
};
// For test names and logs: the screen, not the struct's bytes.
inline void PrintTo(const ServerOptions& o, std::ostream* os) {
  *os << o.width << "x" << o.height << (o.window_manager ? " openbox" : "");
  if (o.dpi) *os << " at " << *o.dpi << " dpi";
}
// Where a user's pointer rests on it: the middle of its first monitor.
inline std::pair<int, int> PointerRest(const ServerOptions& o) {
  if (o.monitors.empty()) return {o.width / 2, o.height / 2};
  const Rect& a = o.monitors.front();
  return {a.x + a.width / 2, a.y + a.height / 2};
}
inline ServerOptions Bare(int width, int height) { return {width, height, false, std::nullopt}; }
inline ServerOptions Managed(int width, int height) { return {width, height, true, std::nullopt}; }

// Xvfb on a display number of its own choosing, with our own connection.
class XServer {
 public:
  explicit XServer(const ServerOptions& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }
  Display* display() const { return display_; }
  pid_t pid() const { return server_; }
  void Kill();  // the server goes away at once
  // With hear_root_messages: how many messages of that type about that
  // window have been sent to the root so far.
  int RootMessages(Window about, const char* type);

 private:
  void Start(const ServerOptions& options);
  void StartXorg(int displayfd);
  void LayOutMonitors(const ServerOptions& options);
  void StartWindowManager();
  void StartOtherWindowManager(const WindowManager& wm);
  std::optional<std::string> WaitUntilManaging(const WindowManager& wm, const std::string& log);

  std::string name_;
  pid_t server_ = -1;
  pid_t wm_ = -1;
  pid_t wm_group_ = -1;   // a window manager run with its helpers in a group of their own
  std::string wm_home_;   // and its home
  std::string xorg_dir_;  // Xorg's configuration and log
  Display* display_ = nullptr;
  std::vector<std::pair<Window, Atom>> heard_;
};

// Starts a program with exactly that environment, every signal at its
// default and none blocked, in the harness's process group; own_group: in a
// process group of its own, so that all it starts in turn can be ended
// together. Either way it is killed, with all of its group, once this
// process has ended, however that came. Throws if it cannot.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions, bool own_group = false);

// Runs a command to its end, its standard output dropped (and its standard
// error too where `quiet`); its exit status, or -1 if a signal ended it.
int RunForStatus(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool quiet = false);

// The process group everything this process starts joins (but for groups
// of their own), which ends with this process.
pid_t HarnessGroup();

// A child process with its standard error kept.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::optional<std::string>& display);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status, or nothing if it is still running after the timeout;
  // -signal if a signal ended it.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stderr_path_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<toolkit::Color> pixels;
  toolkit::Color At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// The root window's pixels in a rectangle, as colours.
Image Grab(Display* d, int x, int y, int w, int h);
// A window's own pixels, its children's included: under a compositor, what
// the window holds rather than what the compositor has put on the screen.
Image Grab(Display* d, Window window, int x, int y, int w, int h);
// An image to look for on the screen, kept in the server's own pixels
// (32 bits, red highest), so that a look is one copy by the server and a
// comparison of memory: on a busy machine, a large screen can then be looked
// at many times while a sky is up.
class ScreenMatch {
 public:
  explicit ScreenMatch(const Image& want);
  // How many pixels of the window's rectangle at x, y differ from it.
  long Look(Display* d, Window window, int x, int y) const;

 private:
  int width_, height_;
  std::vector<std::uint32_t> raw_;
};
// For looking at a failure: a binary PPM.
void WritePpm(const Image& image, const std::string& path);
// How many pixels differ.
long Differences(const Image& a, const Image& b);
// Every top-level window of the process with that pid that is viewable (wine
// gives a few that are never shown the process's _NET_WM_PID too), and the
// first of them, if any.
std::vector<Window> ViewableWindows(Display* d, pid_t pid);
std::optional<Window> FindViewableWindow(Display* d, pid_t pid);
// The window manager's frame round a top-level window: the window's ancestor
// that is a child of the root (the window itself if it has no frame).
Window FrameOf(Display* d, Window w);
// A window's place and size on the root: x, y, width, height.
std::tuple<int, int, int, int> RootGeometry(Display* d, Window w);
// Waits until `done` holds, or the timeout has passed; returns whether it holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step = 20ms);

// Input as a user makes it. Modifiers are held (by keysym) around the click.
void MovePointer(Display* d, int x, int y);
// The same move as the server's own warp of the pointer: no device moves.
// NOTE: wine 8's X11 driver, under load, now and then takes an XTest motion
// next to a fullscreen window for a jump to the screen's bottom-right
// corner (GetCursorPos and WM_MOUSEMOVE both say so); a warp it takes
// where it lands. For the wine tests whose moves must stay small.
void WarpPointer(Display* d, int x, int y);
void Click(Display* d, unsigned x_button, const std::vector<unsigned long>& modifier_keysyms = {});
void PressKey(Display* d, unsigned long keysym);
// Another client's window over that rectangle of the screen, mapped and
// seen there, then gone: what it covered is exposed. (Override-redirect: no
// window manager moves it or frames it.) Whether it was seen.
bool CoverAndUncover(Display* d, const Rect& r);
// The rectangle's pixels set to that colour, the rest as they were.
Image WithRect(Image image, const Rect& r, toolkit::Color color);
// Whether two images of the same size differ outside that rectangle.
bool DifferOutside(const Image& a, const Image& b, const Rect& r);

// Window properties.
std::vector<unsigned long> Property32(Display* d, Window w, const char* name, Atom type);
std::string PropertyString(Display* d, Window w, const char* name, const char* type);
std::vector<std::string> AtomNames(Display* d, const std::vector<unsigned long>& atoms);
void SendClientMessage(Display* d, Window w, const char* type, std::vector<long> data);

}  // namespace xtest
