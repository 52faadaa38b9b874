// The program's entry point on the web, in the worker the page starts.
#include <cstdlib>

#include "toolkit/platform.h"

// main has slept (unwound and been rewound) by the time the form is
// unloaded, so what it returns reaches no one: it ends the program itself,
// which tells the page.
int main() { std::exit(toolkit::ProgramMain()); }
