// The Windows build's skies under wine: its digest of the first thousand
// passes is the one this build computes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/win32/wine_prefix.h"
#include "tools/digest/sky_digest.h"
#include "window/form1.h"

namespace {

// What a command prints on its standard output, and how it ended.
std::pair<std::string, int> Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  return {out, pclose(pipe)};
}

TEST(WineDigest, TheWindowsBuildDrawsTheSameThousandSkies) {
  // A prefix of its own, whose wineserver ends with the test.
  const xtest::WinePrefix prefix(xtest::Wm::kNone);
  toolkit::memory::Form form(window::Form1::Settings(), {1000, 1000, 15});
  char want[32];
  std::snprintf(want, sizeof want, "%016llx",
                static_cast<unsigned long long>(sky_digest::OfPasses(form, 1000)));
  // Without a display: the digest needs none, and wine must not look for one.
  const auto [out, status] =
      Output("env -u DISPLAY -u WAYLAND_DISPLAY wine '" LORVENTI_WIN32_DIGEST "' 1000 2>/dev/null");
  EXPECT_EQ(status, 0);
  // A Windows console ends its lines with CR LF.
  EXPECT_EQ(out, std::string(want) + "\r\n");
}

}  // namespace
