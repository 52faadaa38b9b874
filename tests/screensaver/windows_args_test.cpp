// The screen saver's Windows command line, as the system and people pass it.
#include "saver/windows_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Mode = saver::WindowsCommand::Mode;

struct Case {
  std::vector<std::string> args;  // after the program's name
  Mode mode;
  std::uint64_t window = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "[";
  for (const auto& a : c.args) *os << " '" << a << "'";
  *os << " ]";
}

class WindowsArgs : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsArgs, ReadAsTheSystemMeansThem) {
  std::vector<std::string> args{"C:\\Windows\\System32\\lorventi.scr"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const saver::WindowsCommand command = saver::ParseWindowsArgs(args);
  EXPECT_EQ(command.mode, GetParam().mode);
  EXPECT_EQ(command.window, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsArgs,
    ::testing::Values(
        // Run: the screen saver's timeout, and the dialog's Preview button.
        Case{{"/s"}, Mode::kScreenSaver}, Case{{"/S"}, Mode::kScreenSaver},
        Case{{"-s"}, Mode::kScreenSaver}, Case{{"-S"}, Mode::kScreenSaver},
        Case{{"/s", "extra"}, Mode::kScreenSaver},
        // The preview, in both of the system's forms, and a handle of 64 bits.
        Case{{"/p", "1234"}, Mode::kPreview, 1234}, Case{{"/p:1234"}, Mode::kPreview, 1234},
        Case{{"/P", "66210"}, Mode::kPreview, 66210}, Case{{"-p", "7"}, Mode::kPreview, 7},
        Case{{"/P:18446744073709551615"}, Mode::kPreview, 18446744073709551615ULL},
        // Settings: the dialog's Settings button (with its own handle or
        // without), and the file opened with no argument.
        Case{{}, Mode::kSettings}, Case{{"/c"}, Mode::kSettings},
        Case{{"/C:4242"}, Mode::kSettings}, Case{{"-c"}, Mode::kSettings},
        // A preview with no window to draw in, and what is not ours.
        Case{{"/p"}, Mode::kUnknown}, Case{{"/p:"}, Mode::kUnknown},
        Case{{"/p", "0"}, Mode::kUnknown}, Case{{"/p", "12ab"}, Mode::kUnknown},
        Case{{"/p", "-5"}, Mode::kUnknown}, Case{{"/p", "18446744073709551616"}, Mode::kUnknown},
        Case{{"/a"}, Mode::kUnknown}, Case{{"s"}, Mode::kUnknown}, Case{{"/"}, Mode::kUnknown},
        Case{{"/save"}, Mode::kUnknown}, Case{{""}, Mode::kUnknown}));

}  // namespace
