// The entry point on Windows.
#include <windows.h>

#include "toolkit/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return toolkit::ProgramMain(); }
