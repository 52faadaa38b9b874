// The texts where the program itself has no catalogue to look in: the web
// page's worker (the page says what it has to say in the browser's
// language, from its own texts.js).
#include "toolkit/text.h"

namespace toolkit {

std::string Text(const char* english) { return english; }

}  // namespace toolkit
