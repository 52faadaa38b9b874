// X11 and nothing else, for the programs that exercise this backend alone.
#include "toolkit/linux/linux_forms.h"

namespace toolkit {

std::unique_ptr<Form> CreateForm(const FormSettings& settings) { return CreateX11Form(settings); }

}  // namespace toolkit
