// The texts on Windows: the executable's string tables, one a language, made
// from po/ at build time (catalog). LoadString takes the table of the
// thread's user-interface language (or of that language with no country),
// else the US English one.
#include <windows.h>

#include <cstring>
#include <iterator>
#include <string>

#include "texts_table.h"
#include "toolkit/text.h"
#include "toolkit/win32/win32_utf16.h"

namespace toolkit {

std::string Text(const char* english) {
  for (std::size_t i = 0; i < std::size(kEnglishTexts); ++i) {
    if (std::strcmp(kEnglishTexts[i], english) != 0) continue;
    // With no buffer, LoadString gives the resource's own text, which is
    // not ended by a null.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), kFirstTextId + i,
                                   reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0) break;
    return win32::Narrow({text, static_cast<std::size_t>(length)});
  }
  return english;
}

}  // namespace toolkit
