// What the processes a test starts see of this one: its environment, or
// a user session's of their own.
#include "tests/harness/harness.h"
#include "tests/harness/session_internal.h"

#include <stdexcept>
#include <string_view>

extern char** environ;

namespace xtest {
namespace internal {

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

}  // namespace internal

}  // namespace xtest
