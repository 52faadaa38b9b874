// Prints the digest of the program's first skies, so that builds for other
// platforms (the Windows one under wine) can be held to the same skies.
// usage: lorventi-digest PASSES
#include <cstdio>
#include <cstdlib>

#include "tools/digest/sky_digest.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  const int passes = argc == 2 ? std::atoi(argv[1]) : 0;
  if (passes < 1) {
    std::fprintf(stderr, "usage: lorventi-digest PASSES\n");
    return 2;
  }
  toolkit::memory::Form form(window::Form1::Settings(), {1000, 1000, 15});
  std::printf("%016llx\n", static_cast<unsigned long long>(sky_digest::OfPasses(form, passes)));
  return 0;
}
