// The entry point on Linux of a program that reads its command line.
#include <string>
#include <vector>

#include "toolkit/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return toolkit::ProgramMain(args);
}
