// The fault hook of the tests' build of the backend. LORVENTI_FAULT=CALL:N
// makes the Nth call of CALL (as Check names it) fail; CALL:N+ makes that
// one and every one after it fail, as when the system has run out of what
// the call needs. The shipped program is built without this file and reads
// no environment.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace toolkit::win32 {
namespace {

struct Fault {
  std::wstring call;
  long at = 0;  // 0: nothing fails
  bool lasting = false;
  long seen = 0;
};

Fault Parse() {
  Fault fault;
  wchar_t value[128];
  const DWORD n = GetEnvironmentVariableW(L"LORVENTI_FAULT", value, 128);
  if (n == 0 || n >= 128) return fault;
  const std::wstring setting(value, n);
  const auto colon = setting.find(L':');
  if (colon == std::wstring::npos) return fault;
  fault.call = setting.substr(0, colon);
  wchar_t* end = nullptr;
  fault.at = std::wcstol(setting.c_str() + colon + 1, &end, 10);
  fault.lasting = end && *end == L'+';
  return fault;
}

}  // namespace

bool FaultDue(const wchar_t* call) {
  static Fault fault = Parse();
  if (fault.at <= 0 || fault.call != call) return false;
  ++fault.seen;
  return fault.lasting ? fault.seen >= fault.at : fault.seen == fault.at;
}

}  // namespace toolkit::win32
