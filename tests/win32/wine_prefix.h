// A wine prefix of a test's own, for the tests that run the Windows build
// under wine. Needs LORVENTI_WINE_PREFIXES and LORVENTI_WINE_PREFIX_SCRIPT
// from the build.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace xtest {

// Whether a window manager runs beside wine.
enum class Wm { kNone, kOpenbox };
inline std::string Name(Wm wm) { return wm == Wm::kNone ? "Bare" : "Openbox"; }
inline void PrintTo(Wm wm, std::ostream* os) { *os << Name(wm); }

// A wine prefix of the test's own, cloned from the run's template for its
// setup (winex11 placing its windows itself without a window manager), so
// that it has a wineserver of its own and tests can run side by side. The
// wineserver, and every process it has, ends with it.
class WinePrefix {
 public:
  explicit WinePrefix(Wm wm) {
    std::string dir = std::string(LORVENTI_WINE_PREFIXES) + "/test-XXXXXX";
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp " + dir);
    dir_ = dir;
    path_ = dir + "/prefix";
    const std::string from =
        std::string(LORVENTI_WINE_PREFIXES) + (wm == Wm::kNone ? "/bare" : "/managed");
    Script("clone '" + from + "' '" + path_ + "'");
    setenv("WINEPREFIX", path_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // NOTE: wine's winemenubuilder writes menu entries and icons for what a
    // prefix installs into the host's home; a test leaves nothing there.
    setenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d", 1);
    // NOTE: the wineserver makes its socket's folder (wine-XXXXXX) in
    // TMPDIR and leaves it there when it ends: it goes in the test's folder,
    // which goes with the test.
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
  }
  ~WinePrefix() {
    Run("remove '" + path_ + "'");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

 private:
  static bool Run(const std::string& args) {
    const std::string command = "bash '" LORVENTI_WINE_PREFIX_SCRIPT "' " + args;
    return std::system(command.c_str()) == 0;
  }
  static void Script(const std::string& args) {
    if (!Run(args)) throw std::runtime_error("wine_prefix.sh " + args + " failed");
  }
  std::string dir_, path_;
};

}  // namespace xtest
