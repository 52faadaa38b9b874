// The Linux saver: a hack in the daemon's window, or a full-screen window of
// its own that any input ends.
#include <cstdio>
#include <cstdlib>

#include "saver/saver.h"
#include "saver/x11_args.h"
#include "toolkit/platform.h"

int toolkit::ProgramMain(std::span<const std::string> args) {
  std::optional<std::string_view> daemon_window;
  if (const char* value = std::getenv("XSCREENSAVER_WINDOW")) daemon_window = value;
  const saver::X11Args parsed = saver::ParseX11Args(args, daemon_window);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "lorventi-saver: %s\n", parsed.error.c_str());
    return 1;
  }
  const std::unique_ptr<toolkit::Form> form =
      toolkit::CreateForm(saver::Saver::Settings(), parsed.host);
  saver::Saver saver(*form, parsed.host.kind == toolkit::Host::Kind::kOwnWindow);
  return form->Show(saver);
}
