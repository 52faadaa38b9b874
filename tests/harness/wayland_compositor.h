// Real Wayland compositors for a test, each with a runtime directory of its
// own: headless sway (under an unprivileged user when we are root, as it
// will not run as root), and the small test compositor that can click.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace wltest {

using namespace std::chrono_literals;
using xtest::Clock;
using xtest::Image;

// A PPM (P6) file as colours.
Image ReadPpm(const std::string& path);
// The pixels inside the 2-pixel frame.
Image Inside(const Image& screen, int frame = 2);
// The sunken frame round the screen: grey and dark grey at the top left,
// white and light grey at the bottom right.
bool HasTheSunkenFrame(const Image& screen);

// The sizes of the buffers a program has created so far, from its
// WAYLAND_DEBUG trace.
std::vector<std::pair<int, int>> BuffersCreated(const std::string& trace);

// Runs a command to its end, standard output kept; its exit status.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        std::string* out = nullptr, const std::string& cwd = "");

class Compositor {
 public:
  virtual ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return pid_; }
  // What a client of this compositor has in its environment.
  std::vector<std::string> ClientEnv() const {
    return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket_};
  }
  // Points this process's environment (which the programs it starts get)
  // at this compositor, and nothing else.
  void MakeCurrent() const;
  void Kill();  // at once, with SIGKILL

 protected:
  Compositor();
  void WaitForSocket(std::chrono::milliseconds timeout);

  std::string runtime_dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

class Sway final : public Compositor {
 public:
  Sway(int width, int height, int scale);
  // swaymsg's answer.
  std::string Message(const std::vector<std::string>& args) const;
  std::string Tree() const { return Message({"-t", "get_tree"}); }
  Image Screen() const;  // through grim, in device pixels
  // A second output, HEADLESS-2, of that mode and scale, its left edge at
  // x in the layout.
  void AddOutput(int width, int height, int scale, int x) const;
  Image Screen(const std::string& output) const;  // one output's

 private:
  std::string ipc_;
};

class Weston final : public Compositor {
 public:
  Weston(int width, int height);
  // Through weston-screenshooter (weston runs with --debug, which lets any
  // client take one).
  Image Screen() const;
};

// The test compositor: one fullscreen toplevel of the given logical size,
// input on command, the client's own buffer as its screen.
class TestCompositor final : public Compositor {
 public:
  TestCompositor(int width, int height, const std::vector<std::string>& options = {});
  ~TestCompositor() override;
  // Sends one command and waits for its answer.
  std::string Command(const std::string& line);
  // Waits for a line the compositor says of itself ("mapped").
  bool Said(const std::string& line, std::chrono::milliseconds timeout);
  Image Screen();  // the client's last committed buffer, in device pixels

 private:
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

  int in_ = -1, out_ = -1;
  std::string buffered_;
  std::vector<std::string> said_;
};

}  // namespace wltest
