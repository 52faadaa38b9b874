// The texts on Linux: gettext's catalogue of the language LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG names, in the character set of the locale.
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <system_error>

#include "toolkit/text.h"

namespace toolkit {
namespace {

constexpr char kDomain[] = "lorventi";

// The catalogues sit in share/locale beside the program's folder: bin/ in
// the package and in an installed tree, the build tree's own folders, or
// libexec/xscreensaver/ for the saver as xscreensaver's hack; else where
// the system keeps its own.
std::string LocaleDir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const char* up : {"../share/locale", "../../share/locale"}) {
      const std::filesystem::path dir = program.parent_path() / up;
      if (std::filesystem::is_directory(dir, error)) return dir.lexically_normal().string();
    }
  }
  return "/usr/share/locale";
}

// Only the messages and the character set (gettext converts a catalogue to
// the locale's) take the user's locale: numbers and the rest stay as the C
// locale has them.
const char* Domain() {
  static const bool bound = [] {
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(kDomain, LocaleDir().c_str());
    return true;
  }();
  return bound ? kDomain : nullptr;
}

}  // namespace

std::string Text(const char* english) { return dgettext(Domain(), english); }

}  // namespace toolkit
