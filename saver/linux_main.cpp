// The Linux saver: a hack in the daemon's window, or a full-screen window of
// its own that any input ends.
#include <cstdlib>

#include "saver/saver.h"
#include "saver/x11_args.h"
#include "toolkit/platform.h"
#include "toolkit/posix/end_signals.h"
#include "toolkit/run_time.h"

int toolkit::ProgramMain(std::span<const std::string> args) {
  toolkit::SetProgramName("lorventi-saver");
  // Before anything else: a daemon may end it at any time from now, and
  // whatever form it shows, the sky in progress is drawn first.
  toolkit::CatchEndSignals();
  std::optional<std::string_view> daemon_window;
  if (const char* value = std::getenv("XSCREENSAVER_WINDOW")) daemon_window = value;
  const saver::X11Args parsed = saver::ParseX11Args(args, daemon_window);
  if (!parsed.error.empty()) toolkit::Fail(parsed.error);
  const std::unique_ptr<toolkit::Form> form =
      toolkit::CreateForm(saver::Saver::Settings(), parsed.host);
  saver::Saver saver(*form, parsed.host.kind == toolkit::Host::Kind::kOwnWindow);
  return form->Show(saver);
}
