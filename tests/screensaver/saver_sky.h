// The sky the saver should show in a window of that size after that many
// passes, as the in-memory backend draws it: the same Saver, the same
// generator.
#pragma once

#include <map>
#include <utility>

#include "saver/saver.h"
#include "tests/harness/harness.h"
#include "toolkit/memory/memory_toolkit.h"

namespace savertest {

inline xtest::Image SaverSky(int width, int height, int passes) {
  static std::map<std::tuple<int, int, int>, xtest::Image> cache;
  const auto key = std::make_tuple(width, height, passes);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  toolkit::memory::Form form(saver::Saver::Settings(), {width, height, 15});
  saver::Saver saver(form, false);
  form.StopAt(2000LL * passes);
  form.Show(saver);
  const auto& picture = form.Picture();
  return cache[key] = xtest::Image{picture.InnerWidth(), picture.InnerHeight(), picture.Pixels()};
}

}  // namespace savertest
