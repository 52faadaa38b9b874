// The seam between the program and the one backend linked into it.
#pragma once

#include <memory>

#include "toolkit/toolkit.h"

namespace toolkit {

// Builds the form, its picture box and its timer from fixed settings.
// Implemented by the platform backend the executable is linked with.
std::unique_ptr<Form> CreateForm(const FormSettings& settings);

// The program's entry, defined by the program; each platform backend's own
// entry point (main, wWinMain) calls it.
int ProgramMain();

}  // namespace toolkit
