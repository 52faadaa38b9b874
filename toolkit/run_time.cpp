// The failure line and the clock the backends share.
#include "toolkit/run_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace toolkit {

namespace {
const char* g_program_name = "lorventi";
}  // namespace

void SetProgramName(const char* name) { g_program_name = name; }

void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", g_program_name, message.c_str());
  std::exit(1);
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace toolkit
