// What the parts of the test harness share among themselves, and tests do
// not use: harness.h is theirs.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace xtest {
namespace internal {

[[noreturn]] void Fatal(const std::string& what);

// The environment without DISPLAY, plus what is given.
std::vector<std::string> Environment(const std::vector<std::string>& extra);
// The environment of a user's session of their own: the host's display,
// session bus and per-user folders left out, those given put in.
std::vector<std::string> SessionEnvironment(const std::vector<std::string>& extra);

// Tells the guardian of a process group of its own: its pid when it has
// started, the negative once it is ended.
void TellGuardian(pid_t group_started_or_ended);
// Ends a process with SIGTERM, or SIGKILL if it lingers, and reaps it.
void Stop(pid_t& pid);
// Ends a process group started with Spawn(..., true), and reaps its leader.
void StopGroup(pid_t& leader);
// Runs a command to its end; throws unless it ends with 0.
void RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env);

inline Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

}  // namespace internal
using namespace internal;
}  // namespace xtest
