// The screen saver daemons for the tests.
#include "tests/screensaver/daemons.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/screensaver/saver_sky.h"

namespace savertest {

namespace {

// Runs real screen saver daemons for the tests and watches what they put on the screen. A
// constructor makes a temporary home, then Start spawns the daemon in a process group of its own
// with its output going to a log in that home; the destructor ends the group and deletes the home.
// The free functions look from outside: they find saver processes through /proc and poll the root
// window until it matches an expected sky.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A file that can't be opened reads as empty, which is how a process that vanishes during the scan
// drops out.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string MakeHome() {
  // mkdtemp writes the final name into this array, so it can't be a string literal.
  char dir[] = "/tmp/lorventi-saver-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  // mkdtemp gives the directory mode 0700; other users must be able to enter it too.
  chmod(dir, 0755);
  return dir;
}

template <typename Match>
std::vector<pid_t> SaverProcessesWhere(Match match) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = entry.path();
    std::string comm = Slurp(dir + "/comm");
    // The kernel cuts this name to 15 characters; the 14 of this one fit, so the comparison can be
    // exact.
    if (comm != "lorventi-saver\n") continue;
    // The state comes after the command's closing parenthesis.
    const std::string stat = Slurp(dir + "/stat");
    const auto paren = stat.rfind(')');
    // Zombies and dead processes don't count as running savers, and an empty stat is skipped here
    // as well.
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
        stat[paren + 2] == 'X')
      continue;
    const std::string environ = Slurp(dir + "/environ");
    std::istringstream vars(environ);
    for (std::string var; std::getline(vars, var, '\0');) {
      // Stopping at the first match lists a process once, however many of its variables match.
      if (match(var)) {
        found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}
}  // namespace

std::vector<pid_t> SaverProcesses(const std::string& display) {
  return SaverProcessesWhere([&](const std::string& var) {
    // Display :5 also matches :5.0, with its screen number, but not :50.
    return var == "DISPLAY=" + display || var.rfind("DISPLAY=" + display + ".", 0) == 0;
  });
}

std::vector<pid_t> SaverProcessesWith(const std::string& entry) {
  return SaverProcessesWhere([&](const std::string& var) { return var == entry; });
}

::testing::AssertionResult ShowsExactly(Display* d, int x, int y, const xtest::Image& want,
                                        std::chrono::milliseconds timeout) {
  const xtest::ScreenMatch match(want);
  long differ = -1;
  const bool ok = xtest::WaitFor(
      [&] {
        differ = match.Look(d, DefaultRootWindow(d), x, y);
        return differ == 0;
      },
      timeout, 10ms);
  if (ok) return ::testing::AssertionSuccess();
  // The picture is grabbed after the last comparison, so on a changing screen it may not show
  // exactly the pixels counted.
  const std::string path = ::testing::TempDir() + "lorventi-saver-seen.ppm";
  xtest::WritePpm(xtest::Grab(d, x, y, want.width, want.height), path);
  return ::testing::AssertionFailure()
         << differ << " of " << want.width * want.height << " pixels differ at " << x << "," << y
         << " (seen: " << path << ")";
}

std::optional<int> WaitForPassUnderWay(Display* d, int x, int y, int w, int h, int from,
                                       std::chrono::milliseconds timeout) {
  const Window root = DefaultRootWindow(d);
  const auto end = xtest::Clock::now() + timeout;
  // All waits share one deadline, so looking at several passes doesn't stretch the timeout.
  const auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - xtest::Clock::now());
  };
  // With from = 3 it waits for sky 2 whole and then for a change. If the change is already sky 3
  // whole, the pass was missed, and the loop goes on to wait for pass 4.
  for (int pass = from; xtest::Clock::now() < end; ++pass) {
    // The sky before it whole, then something else that is not yet this
    // pass's whole sky: its clear and first points.
    const xtest::ScreenMatch before(SaverSky(w, h, pass - 1)), sky(SaverSky(w, h, pass));
    if (!xtest::WaitFor([&] { return before.Look(d, root, x, y) == 0; }, left(), 1ms))
      return std::nullopt;
    bool under_way = false;
    if (!xtest::WaitFor(
            [&] {
              if (before.Look(d, root, x, y) == 0) return false;
              under_way = sky.Look(d, root, x, y) != 0;
              return true;
            },
            left(), 1ms))
      return std::nullopt;
    if (under_way) return pass;
  }
  return std::nullopt;
}

Daemon::~Daemon() {
  if (pid_ > 0 && !reaped_) {
    // The negative pid addresses the whole group. The daemon gets two seconds to leave by itself
    // before it is killed and reaped.
    kill(-pid_, SIGTERM);
    if (!WaitExit(2s)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // What it started and left (a hack it did not wait for) goes with it.
  if (pid_ > 0) kill(-pid_, SIGKILL);
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

std::string Daemon::Log() const { return Slurp(home_ + "/log"); }

std::optional<int> Daemon::WaitExit(std::chrono::milliseconds timeout) {
  std::optional<int> status;
  xtest::WaitFor(
      [&] {
        int raw;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        // Records that the pid has been collected, so the destructor neither signals it as a
        // running daemon nor waits for it again.
        reaped_ = true;
        // An exit code comes back as it is and a signal as its negative: a daemon ended by SIGTERM
        // gives -15. No value means it was still running at the timeout.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
        return true;
      },
      timeout, 5ms);
  return status;
}

void Daemon::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // home_ must be set before Start is called, as the log is opened there.
  const std::string log = home_ + "/log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order, so stderr joins stdout after that has become the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  try {
    pid_ = xtest::Spawn(argv, env, &actions, true);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
}

XScreenSaver::XScreenSaver(const xtest::XServer& server, const std::string& command)
    : display_(server.name()) {
  home_ = MakeHome();
  {
    // The inner block closes the file, so the settings are on disk before the daemon starts.
    std::ofstream config(home_ + "/.xscreensaver");
    config << "mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
           << "splash: False\ntimeout: 1:00:00\ncycle: 0:00:00\ndpmsEnabled: False\n"
           << "programs: \\\n  \"Lorventi\" " << command << " \\n\n";
  }
  // NOTE: xscreensaver will not start a hack as root: it runs as nobody,
  // whom the server must let in, in a home of its own.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_))
    if (chown(entry.path().c_str(), kNobody, kNogroup) != 0) throw std::runtime_error("chown");
  // The iterator above visits what is inside the home but not the home itself. Changing the owner
  // takes root's rights; without them the constructor throws.
  if (chown(home_.c_str(), kNobody, kNogroup) != 0) throw std::runtime_error("chown");
  // This has to come before Start, or the server could turn the daemon's connection away.
  if (xtest::RunForStatus({"xhost", "+si:localuser:nobody"},
                          {"PATH=" + Env("PATH"), "DISPLAY=" + display_}, true) != 0)
    throw std::runtime_error("xhost failed");
  Start({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "xscreensaver",
         "-no-splash", "-verbose"},
        {"PATH=" + Env("PATH"), "HOME=" + home_, "DISPLAY=" + display_, "LANG=C.UTF-8"});
  // It answers once it is up.
  if (!xtest::WaitFor([&] { return Command({"-time"}) == 0; }, 10s, 50ms))
    throw std::runtime_error("xscreensaver did not come up: " + Log());
}

// The environment passed on holds just PATH, so the display goes in as an argument.
int XScreenSaver::Command(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xscreensaver-command", "-display", display_};
  argv.insert(argv.end(), args.begin(), args.end());
  return xtest::RunForStatus(argv, {"PATH=" + Env("PATH")}, true);
}

XSecureLock::XSecureLock(const xtest::XServer& server, const std::string& saver) {
  home_ = MakeHome();
  // Nothing here waits for the locker to come up; the constructor returns once it is spawned.
  Start({"xsecurelock"}, {"PATH=" + Env("PATH"), "HOME=" + home_, "DISPLAY=" + server.name(),
                          "XSECURELOCK_SAVER=" + saver, "LANG=C.UTF-8"});
}

}  // namespace savertest
