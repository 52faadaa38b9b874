// The program's texts in the language its user reads. Every text is written
// in English where it is used, and found in the platform's catalogue of that
// language (gettext's on Linux, the string tables on Windows) when it is
// said; with no catalogue for the language, the English text is said.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace toolkit {

// The form of english in the user's language, or english.
std::string Text(const char* english);

// The same, with its %s (in order) or %1$s, %2$s... (by number) replaced by
// the args; %% is a %.
std::string Text(const char* english, std::initializer_list<std::string_view> args);

// The substitution alone, as Text does it on the translated text.
std::string Substitute(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace toolkit
