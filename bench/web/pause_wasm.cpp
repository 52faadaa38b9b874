// The busy pause alone as a bare wasm module, for the web benchmark to time
// in each browser: the same header, the same compiler as the program's.
#include <emscripten.h>

#include <cstdint>

#include "sky/pause.h"

extern "C" EMSCRIPTEN_KEEPALIVE void pauses(std::uint32_t steps, std::uint32_t times) {
  for (std::uint32_t i = 0; i < times; ++i) sky::BusyPause(steps);
}
