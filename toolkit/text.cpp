// The substitution of a text's arguments, alike on every platform.
#include "toolkit/text.h"

#include <cstddef>

namespace toolkit {

std::string Substitute(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  std::size_t next = 0;  // the argument a plain %s takes
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    std::size_t at = i + 1;
    std::size_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      number = number * 10 + static_cast<std::size_t>(text[at++] - '0');
    const bool numbered = at > i + 1 && at + 1 < text.size() && text[at] == '$';
    if (numbered) ++at;
    if (!numbered) at = i + 1;
    if (at < text.size() && text[at] == 's') {
      const std::size_t index = numbered ? number - 1 : next++;
      if (index < args.size()) out += args.begin()[index];
      i = at;
    } else if (text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string Text(const char* english, std::initializer_list<std::string_view> args) {
  return Substitute(Text(english), args);
}

}  // namespace toolkit
