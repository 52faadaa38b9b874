// The entry point on Windows of a program that reads its command line: the
// words as the system splits them, in UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, words[i], -1, word.data(), n, nullptr, nullptr);
    args.push_back(std::move(word));
  }
  if (words) LocalFree(words);
  return toolkit::ProgramMain(args);
}
