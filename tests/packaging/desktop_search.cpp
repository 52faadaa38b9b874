// A menu's search, as GNOME's and other GLib desktops do it: the desktop
// entries (under XDG_DATA_DIRS) that match a word in the user's language
// (Name, GenericName, Keywords, Comment of that language, from LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG), one id a line.
//   desktop_search WORD
#include <gio/gdesktopappinfo.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: desktop_search WORD\n");
    return 2;
  }
  gchar*** groups = g_desktop_app_info_search(argv[1]);
  for (gchar*** group = groups; *group; ++group)
    for (gchar** id = *group; *id; ++id) std::printf("%s\n", *id);
  for (gchar*** group = groups; *group; ++group) g_strfreev(*group);
  g_free(groups);
  return 0;
}
