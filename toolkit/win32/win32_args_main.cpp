// The entry point on Windows of a program that reads its command line: the
// words as the system splits them, in UTF-8.
#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/platform.h"
#include "toolkit/win32/win32_utf16.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(toolkit::win32::Narrow(words[i]));
  if (words) LocalFree(words);
  return toolkit::ProgramMain(args);
}
