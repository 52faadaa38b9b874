// The Windows build under wine on a private X server, shown and ready, for
// the wine tests (the program's own, and the installed one's).
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros after gtest's headers, which they would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include "tests/harness/program_session.h"

namespace xtest {

// The program under wine on a server of its own, shown and ready: as
// xtest::Session, but the window is looked for among all of the process's
// windows, as wine gives a few that are never shown (its "Default IME"
// window, the hidden owner) the process's _NET_WM_PID too, and under a
// window manager one of those can come first.
class WineSession {
 public:
  WineSession(const ServerOptions& options, const char* exe) : options_(options), server_(options) {
    // NOTE: wine itself, on a loaded machine, now and then ends with 1 at
    // once, before the program has run and without a word on standard error
    // (seen about once in 250 starts on two cores; never reproduced alone).
    // Such a start is made once more, and said so; the program's own
    // failures show a message box first, so they are never taken for it.
    for (int attempt = 1;; ++attempt) {
      const auto started = Clock::now();
      program_.emplace(std::vector<std::string>{"wine", exe}, server_.name());
      const bool shown = WaitFor(
          [&] {
            const auto windows = ViewableWindows(d(), program_->pid());
            window_ = windows.empty() ? 0 : windows.front();
            return window_ != 0 || !program_->Running();
          },
          20s);
      if (shown && window_ != 0) break;
      const auto status = program_->WaitExit(0ms);
      const std::string said = program_->Stderr();
      if (attempt == 1 && status == 1 && said.empty() && Clock::now() - started < 2s) {
        std::fprintf(stderr, "wine ended with 1 at once and said nothing: starting it again\n");
        continue;
      }
      throw std::runtime_error(
          "no window (" + (status ? "exit " + std::to_string(*status) : std::string("running")) +
          "): " + said);
    }
    shown_at_ = Clock::now();
    MovePointer(d(), PointerRest(options).first, PointerRest(options).second);
  }

  Display* d() const { return server_.display(); }
  XServer& server() { return server_; }
  Process& program() { return *program_; }
  Window window() const { return window_; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  // Once the window was seen: the timer had started by then, so pass n
  // comes no later than 2000 n ms after it.
  Clock::time_point shown_at() const { return shown_at_; }

  Image Screen() { return Grab(d(), 0, 0, width(), height()); }
  Image Canvas() { return Grab(d(), kFrame, kFrame, width() - 2 * kFrame, height() - 2 * kFrame); }

  // Waits until the drawing area shows the sky of that pass exactly, for a
  // form of the given size at the given place (the whole screen unless said).
  ::testing::AssertionResult ShowsSky(int pass) {
    return ShowsSkyAt(pass, 0, 0, width(), height());
  }
  ::testing::AssertionResult ShowsSkyAt(int pass, int left, int top, int form_width,
                                        int form_height) {
    const Image want = Reference(form_width, form_height, pass);
    // No pass can be drawn before its tick.
    std::this_thread::sleep_until(shown_at_ + std::chrono::milliseconds(2000 * pass + 100));
    Image seen;
    const bool ok = WaitFor(
        [&] {
          seen = Grab(d(), left + kFrame, top + kFrame, want.width, want.height);
          return seen == want;
        },
        std::chrono::milliseconds(2000 * pass + 3000) -
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - shown_at_),
        25ms);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pass " << pass << ": " << Differences(seen, want) << " pixels differ";
  }

 private:
  ServerOptions options_;
  XServer server_;
  std::optional<Process> program_;
  Window window_ = 0;
  Clock::time_point shown_at_;
};

inline WineSession UnderWine(const ServerOptions& options, const char* exe = LORVENTI_WIN32_EXE) {
  return WineSession(options, exe);
}

}  // namespace xtest
