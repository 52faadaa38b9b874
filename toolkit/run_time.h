// What every backend's run time needs alike: the one-line failure that ends
// the program, and the monotonic clock the timer keeps to.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/text.h"

namespace toolkit {

// The name the program's failure line begins with: "lorventi" unless the
// program says otherwise (the screen saver says "lorventi-saver").
void SetProgramName(const char* name);

// The platform's run-time error: "NAME: MESSAGE" on standard error, and the
// program ends with status 1. The message is in the user's language (Text);
// the program's name before it is not translated.
[[noreturn]] void Fail(const std::string& message);

// Milliseconds on a monotonic clock, for TickSchedule.
std::int64_t NowMs();

}  // namespace toolkit
