// Prints the digest of the program's first skies, so that builds for other
// platforms (the Windows one under wine, the ARM ones under qemu) can be
// held to the same skies.
// usage: lorventi-digest [--each] PASSES
// --each: a line per pass, the pass and the digest so far, for finding the
// first pass on which two builds differ.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/digest/sky_digest.h"
#include "window/form1.h"

int main(int argc, char** argv) {
  const bool each = argc == 3 && std::strcmp(argv[1], "--each") == 0;
  const int passes = argc == 2 || each ? std::atoi(argv[argc - 1]) : 0;
  if (passes < 1) {
    std::fprintf(stderr, "usage: lorventi-digest [--each] PASSES\n");
    return 2;
  }
  toolkit::memory::Form form(window::Form1::Settings(), {1000, 1000, 15});
  if (each) {
    sky_digest::OfPasses(form, passes, [](int pass, std::uint64_t digest) {
      std::printf("%d %016llx\n", pass, static_cast<unsigned long long>(digest));
    });
    return 0;
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(sky_digest::OfPasses(form, passes)));
  return 0;
}
