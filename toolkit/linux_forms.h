// The Linux backends' factories beyond the platform seam, for the entry that
// picks among them.
#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace toolkit {

// A form drawn in a window another program owns (kForeignWindow) or in the
// root window (kRoot) of the X display: never mapped, moved or resized by
// us; its size is followed. It takes no input; once CatchEndSignals has been
// called it ends with 0 on SIGTERM, SIGINT or SIGHUP when the pass in
// progress is done, as every Linux form then does; with one line and 1 when
// the window goes.
std::unique_ptr<Form> CreateX11Form(const FormSettings& settings, const Host& host);

}  // namespace toolkit
