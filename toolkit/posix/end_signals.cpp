// The ending signals' self-pipe: the handler notes the signal and writes a
// byte, which wakes the event loop's poll; the loop ends the form between
// passes.
#include "toolkit/posix/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "toolkit/run_time.h"

namespace toolkit {
namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_came = 0;

void OnEndSignal(int) {
  g_came = 1;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchEndSignals() {
  if (g_pipe[0] >= 0) return;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) Fail(Text("cannot make a pipe for signals"));
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int EndSignalFd() { return g_pipe[0]; }

bool EndSignalCame() {
  if (g_pipe[0] >= 0) {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  return g_came != 0;
}

const volatile std::sig_atomic_t* EndSignalFlag() { return &g_came; }

}  // namespace toolkit
