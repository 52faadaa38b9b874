// The entry point on X11.
#include "toolkit/platform.h"

int main() { return toolkit::ProgramMain(); }
