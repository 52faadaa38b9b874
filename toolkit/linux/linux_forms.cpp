// Where a Linux form goes, with a Wayland and an X11 backend in one
// executable: this is the one place that picks between them.
#include <cstdlib>
#include <string>

#include "toolkit/linux/linux_forms.h"
#include "toolkit/platform.h"
#include "toolkit/run_time.h"

namespace toolkit {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// A Wayland session's compositor if it can be reached and offers xdg-shell;
// else the X display, as before there was a Wayland backend.
std::unique_ptr<Form> CreateForm(const FormSettings& settings) {
  const bool wayland_session = !Env("WAYLAND_DISPLAY").empty() || !Env("WAYLAND_SOCKET").empty();
  std::string tried;
  if (wayland_session) {
    tried = WaylandTarget();
    if (auto form = CreateWaylandForm(settings)) return form;
  }
  if (Env("DISPLAY").empty()) {
    if (wayland_session)
      Fail(Text("no Wayland compositor with xdg-shell %s, and no X display (DISPLAY is not set)",
                {tried}));
    Fail(
        Text("no Wayland compositor (WAYLAND_DISPLAY is not set) and no X display (DISPLAY is "
             "not set)"));
  }
  return CreateX11Form(settings);
}

// A window another program owns, or the root, exists on X only.
std::unique_ptr<Form> CreateForm(const FormSettings& settings, const Host& host) {
  if (host.kind == Host::Kind::kOwnWindow) return CreateForm(settings);
  if (Env("DISPLAY").empty())
    Fail(Text("a window to draw in was given, but no X display (DISPLAY is not set)"));
  return CreateX11Form(settings, host);
}

}  // namespace toolkit
