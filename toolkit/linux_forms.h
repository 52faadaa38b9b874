// The Linux backends' factories beyond the platform seam, for the entry that
// picks among them.
#pragma once

#include <memory>

#include "toolkit/platform.h"

namespace toolkit {

// A form drawn in a window another program owns (kForeignWindow) or in the
// root window (kRoot) of the X display: never mapped, moved or resized by
// us; its size is followed. It takes no input, and ends with 0 on SIGTERM,
// SIGINT or SIGHUP once the pass in progress is done; with one line and 1
// when the window goes.
std::unique_ptr<Form> CreateX11Form(const FormSettings& settings, const Host& host);

}  // namespace toolkit
