// Headless compositors for the tests, and their screens.
#include "tests/harness/wayland_compositor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wltest {
namespace {

[[noreturn]] void Fatal(const std::string& what) { throw std::runtime_error(what); }

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Standard output to that file, nothing in, standard error dropped.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& out_path, const std::string& cwd = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  try {
    const pid_t pid = xtest::Spawn(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Image ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) Fatal("not a PPM: " + path);
  Image image{w, h, std::vector<toolkit::Color>(static_cast<std::size_t>(w) * h)};
  std::vector<unsigned char> rgb(image.pixels.size() * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) Fatal("short PPM: " + path);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = toolkit::Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return image;
}

Image Inside(const Image& screen, int frame) {
  Image inner{screen.width - 2 * frame, screen.height - 2 * frame, {}};
  inner.pixels.reserve(static_cast<std::size_t>(inner.width) * inner.height);
  for (int y = frame; y < screen.height - frame; ++y)
    for (int x = frame; x < screen.width - frame; ++x) inner.pixels.push_back(screen.At(x, y));
  return inner;
}

bool HasTheSunkenFrame(const Image& seen) {
  const int r = seen.width - 1, b = seen.height - 1;
  return seen.width > 4 && seen.height > 4 && seen.At(0, 0) == toolkit::Rgb(128, 128, 128) &&
         seen.At(1, 1) == toolkit::Rgb(64, 64, 64) &&
         seen.At(r, b) == toolkit::Rgb(255, 255, 255) &&
         seen.At(r - 1, b - 1) == toolkit::Rgb(192, 192, 192) &&
         seen.At(r, 0) == toolkit::Rgb(255, 255, 255) &&
         seen.At(0, b) == toolkit::Rgb(255, 255, 255);
}

std::vector<std::pair<int, int>> BuffersCreated(const std::string& trace) {
  std::vector<std::pair<int, int>> sizes;
  const std::string call = "create_buffer(new id wl_buffer@";
  for (auto at = trace.find(call); at != std::string::npos; at = trace.find(call, at + 1)) {
    int id = 0, offset = 0, w = 0, h = 0;
    if (std::sscanf(trace.c_str() + at + call.size(), "%d, %d, %d, %d", &id, &offset, &w, &h) == 4)
      sizes.emplace_back(w, h);
  }
  return sizes;
}

int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
        const std::string& cwd) {
  char path[] = "/tmp/lorventi-run-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) Fatal("mkstemp");
  close(fd);
  std::vector<std::string> full{"PATH=" + Env("PATH")};
  full.insert(full.end(), env.begin(), env.end());
  const pid_t pid = Spawn(argv, full, path, cwd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = Slurp(path);
  std::remove(path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Compositor::Compositor() {
  char dir[] = "/tmp/lorventi-wayland-XXXXXX";
  if (!mkdtemp(dir)) Fatal("mkdtemp");
  runtime_dir_ = dir;
}

Compositor::~Compositor() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const bool ended =
        xtest::WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3s, 10ms);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(runtime_dir_, ignored);
}

void Compositor::MakeCurrent() const {
  setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
  unsetenv("WAYLAND_SOCKET");
  unsetenv("SWAYSOCK");
  unsetenv("DISPLAY");
}

void Compositor::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void Compositor::WaitForSocket(std::chrono::milliseconds timeout) {
  const bool up = xtest::WaitFor(
      [&] {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          Fatal("the compositor ended: " + Slurp(runtime_dir_ + "/log"));
        }
        for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_)) {
          const std::string name = entry.path().filename();
          if (entry.is_socket() &&
              (socket_.empty() ? name.rfind("wayland-", 0) == 0 : name == socket_)) {
            socket_ = name;
            return true;
          }
        }
        return false;
      },
      timeout);
  if (!up) Fatal("the compositor did not start: " + Slurp(runtime_dir_ + "/log"));
}

Sway::Sway(int width, int height, int scale) {
  const bool root = geteuid() == 0;
  {
    std::ofstream config(runtime_dir_ + "/config");
    config << "output HEADLESS-1 mode " << width << "x" << height << " scale " << scale << "\n"
           << "xwayland disable\n";
  }
  std::vector<std::string> argv{"sway", "-c", runtime_dir_ + "/config"};
  if (root) {
    // NOTE: sway will not run as root; it runs as nobody, and owns its
    // runtime directory (we, as root, may still use what is in it).
    if (chown(runtime_dir_.c_str(), 65534, 65534) != 0) Fatal("chown");
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  }
  chmod(runtime_dir_.c_str(), 0700);
  // Only what it needs: no SWAYSOCK, WAYLAND_DISPLAY or DISPLAY of ours
  // leaks into it.
  pid_ = Spawn(argv,
               {"PATH=" + Env("PATH"), "HOME=" + runtime_dir_, "XDG_RUNTIME_DIR=" + runtime_dir_,
                "WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"},
               runtime_dir_ + "/log");
  WaitForSocket(10s);
  const bool ipc = xtest::WaitFor(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_)) {
          const std::string name = entry.path().filename();
          if (entry.is_socket() && name.rfind("sway-ipc.", 0) == 0) {
            ipc_ = entry.path();
            return true;
          }
        }
        return false;
      },
      10s);
  if (!ipc) Fatal("sway has no IPC socket");
}

std::string Sway::Message(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg", "-s", ipc_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  Run(argv, {}, &out);
  return out;
}

Image Sway::Screen() const {
  const std::string path = runtime_dir_ + "/screen.ppm";
  if (Run({"grim", "-t", "ppm", path}, ClientEnv()) != 0) Fatal("grim failed");
  return ReadPpm(path);
}

void Sway::AddOutput(int width, int height, int scale, int x) const {
  Message({"create_output"});
  Message({"output", "HEADLESS-2", "mode", std::to_string(width) + "x" + std::to_string(height),
           "scale", std::to_string(scale), "pos", std::to_string(x), "0"});
}

Image Sway::Screen(const std::string& output) const {
  const std::string path = runtime_dir_ + "/" + output + ".ppm";
  if (Run({"grim", "-t", "ppm", "-o", output, path}, ClientEnv()) != 0) Fatal("grim failed");
  return ReadPpm(path);
}

Weston::Weston(int width, int height) {
  socket_ = "wayland-test";
  chmod(runtime_dir_.c_str(), 0700);
  pid_ = Spawn({"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + socket_,
                "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                "--idle-time=0", "--no-config", "--debug"},
               {"PATH=" + Env("PATH"), "HOME=" + runtime_dir_, "XDG_RUNTIME_DIR=" + runtime_dir_},
               runtime_dir_ + "/log");
  WaitForSocket(10s);
}

Image Weston::Screen() const {
  const std::string dir = runtime_dir_ + "/shots";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  if (Run({"weston-screenshooter"}, ClientEnv(), nullptr, dir) != 0)
    Fatal("weston-screenshooter failed");
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) path = entry.path();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (path.empty() || !png_image_begin_read_from_file(&png, path.c_str()))
    Fatal("no screenshot from weston");
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) Fatal("a bad screenshot");
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = toolkit::Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  std::filesystem::remove_all(dir);
  return image;
}

TestCompositor::TestCompositor(int width, int height, const std::vector<std::string>& options) {
  chmod(runtime_dir_.c_str(), 0700);
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) Fatal("pipe");
  std::vector<std::string> argv{LORVENTI_TEST_COMPOSITOR, std::to_string(width),
                                std::to_string(height)};
  argv.insert(argv.end(), options.begin(), options.end());
  const std::vector<std::string> env{"PATH=" + Env("PATH"), "XDG_RUNTIME_DIR=" + runtime_dir_};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (runtime_dir_ + "/log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  try {
    pid_ = xtest::Spawn(argv, env, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  const auto ready = ReadLine(10s);
  if (!ready || ready->rfind("ready ", 0) != 0)
    Fatal("the test compositor did not start: " + Slurp(runtime_dir_ + "/log"));
  socket_ = ready->substr(6);
}

TestCompositor::~TestCompositor() {
  // Its standard input closed, it ends of itself.
  if (in_ >= 0) close(in_);
  if (pid_ > 0 && xtest::WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 3s, 10ms))
    pid_ = -1;
  if (out_ >= 0) close(out_);
}

std::optional<std::string> TestCompositor::ReadLine(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string TestCompositor::Command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    Fatal("the test compositor is gone");
  for (;;) {
    const auto answer = ReadLine(5s);
    if (!answer) Fatal("no answer to " + line);
    if (answer->rfind("ok", 0) == 0) return *answer;
    said_.push_back(*answer);
  }
}

bool TestCompositor::Said(const std::string& line, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    for (const auto& l : said_)
      if (l == line) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    const auto next = ReadLine(left);
    if (!next) return false;
    said_.push_back(*next);
  }
}

Image TestCompositor::Screen() {
  const std::string path = runtime_dir_ + "/shot.ppm";
  const std::string answer = Command("shot " + path);
  if (answer == "ok 0 0") return {};
  return ReadPpm(path);
}

}  // namespace wltest
