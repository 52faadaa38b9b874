// A Windows call the backend cannot do without, and its failure: the
// system's own words in one box, and the program ends with 1.
#pragma once

#include <windows.h>

namespace toolkit::win32 {

#ifdef LORVENTI_FAULTS
// Whether this call is to fail (faults.cpp). Only the tests' build of the
// backend has it.
bool FaultDue(const wchar_t* call);
#endif

// The call named so has failed, as GetLastError tells: its box, then the end.
[[noreturn]] void CallFailed(const wchar_t* call);

// A call's result, which a failed call gives as zero or null.
template <typename T>
T Check(T value, const wchar_t* call) {
#ifdef LORVENTI_FAULTS
  if (FaultDue(call)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    value = T{};
  }
#endif
  if (!value) CallFailed(call);
  return value;
}

}  // namespace toolkit::win32
