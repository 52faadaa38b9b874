// The factories of the two Linux backends, Wayland and X11, both in one
// executable, for the entry that picks between them (linux_forms.cpp) and
// for the programs that test and measure one alone.
#pragma once

#include <memory>
#include <string>

#include "toolkit/platform.h"

namespace toolkit {

// A form on the Wayland compositor of the session, or nothing when none can
// be reached or it offers no xdg-shell.
std::unique_ptr<Form> CreateWaylandForm(const FormSettings& settings);
// Where CreateWaylandForm looks for the compositor, for a message ("at
// \"wayland-1\"", "on WAYLAND_SOCKET=5 ..."); to be asked before it.
std::string WaylandTarget();

// A form on the X display; without one, the program ends with one line.
std::unique_ptr<Form> CreateX11Form(const FormSettings& settings);
// A form drawn in a window another program owns (kForeignWindow) or in the
// root window (kRoot) of the X display: never mapped, moved or resized by
// us; its size is followed. It takes no input; once CatchEndSignals has been
// called it ends with 0 on SIGTERM, SIGINT or SIGHUP when the pass in
// progress is done, as every Linux form then does; with one line and 1 when
// the window goes. kOwnWindow: the form above.
std::unique_ptr<Form> CreateX11Form(const FormSettings& settings, const Host& host);

}  // namespace toolkit
