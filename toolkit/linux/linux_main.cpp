// The program's entry point on Linux.
#include "toolkit/platform.h"

int main() { return toolkit::ProgramMain(); }
