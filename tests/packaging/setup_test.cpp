// The setup program under wine, each test in a prefix of its own: what a
// silent install leaves (the files, the Start-menu shortcut read from its
// .lnk, the Uninstall entry read back exactly), the installed program started
// from its shortcut, an upgrade, a repair and a refused downgrade, the
// wizard's language, and an uninstall that leaves the prefix's files and
// registry as they were before the install.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win32/wine_prefix.h"
#include "tests/win32/wine_session.h"

namespace {

using namespace xtest;
namespace fs = std::filesystem;

// The setup programs of this version and of the next (a test build), and
// the files each installs, as the build put them in.
const std::string kSetup = LORVENTI_WIN32_SETUP;
const std::string kSetupNext = LORVENTI_WIN32_SETUP_NEXT;
const fs::path kFiles = LORVENTI_WIN32_SETUP_FILES;
const fs::path kFilesNext = LORVENTI_WIN32_SETUP_NEXT_FILES;
const std::string kVersion = LORVENTI_VERSION;
const std::string kNextVersion = LORVENTI_NEXT_VERSION;
// The setup's exit codes (README): a file could not be written; a newer
// version is installed.
constexpr int kFailed = 2, kNewerInstalled = 3;

const std::string kUninstallKey = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall)";
const std::string kKey = kUninstallKey + R"(\Lorventi)";

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

// Runs a wine command in the test's prefix to its end, and then waits for
// every process it started (an uninstaller runs on in a copy of itself in
// %TEMP%) and for the wineserver, which writes the registry files as it
// ends. Its exit status.
int Wine(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  for (int attempt = 1;; ++attempt) {
    const auto started = Clock::now();
    Process process(argv, std::nullopt);
    const auto exit = process.WaitExit(100s);
    if (!exit) throw std::runtime_error(args[0] + " still running after 100 s");
    status = *exit;
    // NOTE: wine's own silent exit with 1 at once (WineSession says more):
    // a silent setup exits with 1 only when cancelled, which nothing does
    // here, so such a start is made once more.
    if (attempt == 1 && status == 1 && process.Stderr().empty() && Clock::now() - started < 2s) {
      std::fprintf(stderr, "wine ended with 1 at once and said nothing: starting it again\n");
      continue;
    }
    break;
  }
  if (std::system("wineserver -w") != 0) throw std::runtime_error("wineserver -w failed");
  return status;
}

fs::path Prefix() { return std::getenv("WINEPREFIX"); }

// The prefix's user (wine names it after the host's).
std::string User() {
  for (const auto& entry : fs::directory_iterator(Prefix() / "drive_c/users"))
    if (entry.path().filename() != "Public") return entry.path().filename();
  throw std::runtime_error("no user in the prefix");
}

// A Windows path on drive C (backslashes, UTF-8) as a path on this machine.
fs::path Host(std::string windows) {
  if (windows.rfind("C:\\", 0) != 0) throw std::runtime_error("not on drive C: " + windows);
  std::replace(windows.begin(), windows.end(), '\\', '/');
  return Prefix() / "drive_c" / windows.substr(3);
}

std::string DefaultFolder() {
  return "C:\\users\\" + User() + "\\AppData\\Local\\Programs\\Lorventi";
}
// The default folder's parent, which a new prefix does not have.
std::string DefaultMadeFolder() { return "C:\\users\\" + User() + "\\AppData\\Local\\Programs"; }
std::string ShortcutPath() {
  return "C:\\users\\" + User() +
         "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Лорвенти.lnk";
}

// UTF-16 (little-endian code units) as UTF-8.
std::string Utf8(const std::u16string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = in[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// --- the shortcut, read as MS-SHLLINK lays a .lnk out ---

struct Shortcut {
  // From the target's ID list: the drive, then each item's long name. (Its
  // LinkInfo's local base path is in the system's code page, which a
  // Cyrillic name does not survive.)
  std::string target;
  std::string working_dir, arguments, icon_location;
  int icon_index = 0;
};

Shortcut ReadShortcut(const fs::path& path) {
  const std::string b = Bytes(path);
  auto u8 = [&](std::size_t at) { return static_cast<std::uint8_t>(b.at(at)); };
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(u8(at) | (u8(at + 1) << 8)); };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16));
  };
  auto wide = [&](std::size_t at, std::size_t count) {
    std::u16string s;
    for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(u16(at + 2 * i)));
    return Utf8(s);
  };
  if (b.size() < 0x4C || u32(0) != 0x4C)
    throw std::runtime_error("not a shell link: " + path.string());
  const std::uint32_t flags = u32(0x14);
  constexpr std::uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4,
                          kHasRelativePath = 0x8, kHasWorkingDir = 0x10, kHasArguments = 0x20,
                          kHasIconLocation = 0x40, kIsUnicode = 0x80;
  Shortcut link;
  link.icon_index = static_cast<std::int32_t>(u32(0x38));
  std::size_t p = 0x4C;
  if (!(flags & kHasIdList)) throw std::runtime_error("no ID list in " + path.string());
  const std::size_t list_end = p + 2 + u16(p);
  std::vector<std::string> names;
  for (std::size_t item = p + 2; item < list_end && u16(item) != 0; item += u16(item)) {
    const std::size_t end = item + u16(item);
    const std::uint8_t type = u8(item + 2);
    if ((type & 0x70) == 0x20) {  // a drive: "C:\"
      link.target = std::string(b.c_str() + item + 3);
      if (!link.target.empty() && link.target.back() == '\\') link.target.pop_back();
    } else if ((type & 0x70) == 0x30) {
      // A file or folder: its extension block, which the item's last two
      // bytes point at, ends with the long name in UTF-16 and its NUL.
      std::size_t name_end = end - 4;  // the NUL
      std::size_t start = name_end;
      while (start >= item + 2 + 2 && u16(start - 2) != 0) start -= 2;
      names.push_back(wide(start, (name_end - start) / 2));
    }
  }
  for (const auto& name : names) link.target += "\\" + name;
  p = list_end;
  if (flags & kHasLinkInfo) p += u32(p);
  auto string_data = [&](std::uint32_t bit) {
    if (!(flags & bit)) return std::string();
    const std::size_t count = u16(p);
    p += 2;
    std::string s = (flags & kIsUnicode) ? wide(p, count) : b.substr(p, count);
    p += (flags & kIsUnicode) ? 2 * count : count;
    // NOTE: wine counts a string's NUL in its length, which MS-SHLLINK
    // leaves out (and Windows' own links do not have): it is dropped.
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  };
  string_data(kHasName);
  string_data(kHasRelativePath);
  link.working_dir = string_data(kHasWorkingDir);
  link.arguments = string_data(kHasArguments);
  link.icon_location = string_data(kHasIconLocation);
  return link;
}

// --- the registry ---

// Every key under (and with) KEY and its values, as `wine reg export` writes
// them (UTF-16) read through iconv: name ("@" for the default) to the .reg
// text of its value, a string's unquoted. Nothing if the key is not there.
using Values = std::map<std::string, std::string>;
std::optional<std::map<std::string, Values>> Export(const std::string& key) {
  const fs::path file = Prefix() / "drive_c/export.reg";
  if (Wine({"reg", "export", key, "C:\\export.reg", "/y"}) != 0) return std::nullopt;
  std::istringstream lines(Output("iconv -f UTF-16 -t UTF-8 '" + file.string() + "'"));
  fs::remove(file);
  std::map<std::string, Values> keys;
  Values* values = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string name = line.substr(1, line.size() - 2);
      if (name.rfind("HKEY_CURRENT_USER\\", 0) == 0) name = "HKCU" + name.substr(17);
      values = &keys[name];
    } else if (values && !line.empty() && (line[0] == '"' || line[0] == '@')) {
      std::string name;
      std::size_t i = 0;
      if (line[0] == '@') {
        name = "@";
        i = 1;
      } else {
        for (i = 1; i < line.size() && line[i] != '"'; ++i)
          name += line[i] == '\\' ? line[++i] : line[i];
        ++i;
      }
      std::string value = line.substr(i + 1);  // past '='
      if (value.size() >= 2 && value.front() == '"') {
        std::string text;
        for (std::size_t j = 1; j + 1 < value.size(); ++j)
          text += value[j] == '\\' ? value[++j] : value[j];
        value = text;
      }
      (*values)[name] = value;
    }
  }
  return keys;
}

std::optional<Values> Entry() {
  const auto keys = Export(kKey);
  if (!keys || !keys->count(kKey)) return std::nullopt;
  return keys->at(kKey);
}

// MADE: the outermost folder the setup made for FOLDER, which the uninstall
// removes with it.
Values ExpectedEntry(const std::string& folder, const std::string& version,
                     const std::string& made) {
  return {
      {"SetupMadeFolder", made},
      {"DisplayName", "Лорвенти"},
      {"DisplayVersion", version},
      {"Publisher", "Lorventi developers"},
      {"DisplayIcon", folder + "\\lorventi.exe,0"},
      {"InstallLocation", folder},
      {"UninstallString", "\"" + folder + "\\uninstall.exe\""},
      {"QuietUninstallString", "\"" + folder + "\\uninstall.exe\" /S"},
      {"NoModify", "dword:00000001"},
      {"NoRepair", "dword:00000001"},
  };
}

// --- the prefix as a whole ---

// Every file, folder and link of the prefix but its registry files, and
// every key of those with its values. What wine itself changes on every
// start is left out: the times in the registry files (each key's last
// write, and the files' own); the host's fonts, which it registers anew each
// time (here one of them, Noto Color Emoji, comes and goes from one start to
// the next); and the display adapters' and monitors' keys, which it
// rewrites. A shortcut is taken as what it points at, not its bytes, which
// hold the times of the folders on its way.
//
// NOTE: an NSIS uninstaller runs from a copy of itself in %TEMP% (so that
// the one installed can be deleted), which asks for itself to be deleted at
// the next restart (PendingFileRenameOperations): until then the one thing
// an uninstall leaves, and left out too.
const char* const kRewrittenByWine[] = {
    R"(system.reg [Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts])",
    R"(system.reg [Software\\Microsoft\\Windows\\CurrentVersion\\Fonts])",
    R"(user.reg [Software\\Wine\\Fonts\\External Fonts])",
    // The display adapters' and monitors' classes, and the keys below them.
    R"(system.reg [System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318})",
    R"(system.reg [System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318})",
};
bool RewrittenByWine(const std::string& key) {
  for (const char* name : kRewrittenByWine)
    if (key.rfind(name, 0) == 0) return true;
  return false;
}
struct Snapshot {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> keys;
};

Snapshot Take() {
  Snapshot s;
  const fs::path root = Prefix();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    const std::string rel = fs::relative(p, root).string();
    if (rel.find("/Temp/~nsu") != std::string::npos) {
      // NSIS's copy of the uninstaller, which ran the uninstall (see above).
      it.disable_recursion_pending();
    } else if (it->is_symlink()) {
      s.files[rel] = "link " + fs::read_symlink(p).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      s.files[rel] = "folder";
    } else if (p.extension() == ".lnk") {
      const Shortcut link = ReadShortcut(p);
      s.files[rel] = "shortcut " + link.target + " " + link.icon_location + "," +
                     std::to_string(link.icon_index) + " " + link.arguments;
    } else if (!(p.parent_path() == root && p.extension() == ".reg")) {
      s.files[rel] = "file " + std::to_string(std::hash<std::string>{}(Bytes(p)));
    }
  }
  for (const char* file : {"system.reg", "user.reg", "userdef.reg"}) {
    std::ifstream in(root / file);
    std::vector<std::string>* key = nullptr;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("#time=", 0) == 0 || line.rfind(";;", 0) == 0 || line.empty()) continue;
      if (line[0] == '[') {
        // "[Key] 1735094400": the number is the key's last write.
        const std::string name = std::string(file) + " " + line.substr(0, line.rfind(']') + 1);
        key = RewrittenByWine(name) ? nullptr : &s.keys[name];
      } else if (line.rfind("\"PendingFileRenameOperations\"", 0) == 0 &&
                 line.find("\\\\Temp\\\\~nsu") != std::string::npos &&
                 line.find("Lorventi") == std::string::npos) {
        continue;  // that copy, to be deleted at the next restart
      } else if (key) {
        key->push_back(line);
      }
    }
  }
  return s;
}

// The differences between two snapshots, a line each.
std::string Differences(const Snapshot& before, const Snapshot& after) {
  std::ostringstream out;
  auto compare = [&](const auto& a, const auto& b, const char* what) {
    for (const auto& [name, value] : a)
      if (!b.count(name))
        out << what << " gone: " << name << "\n";
      else if (b.at(name) != value)
        out << what << " changed: " << name << "\n";
    for (const auto& [name, value] : b)
      if (!a.count(name)) out << what << " new: " << name << "\n";
  };
  compare(before.files, after.files, "file");
  compare(before.keys, after.keys, "key");
  return out.str();
}

// --- the tests ---

// Each test has a prefix of its own, and a home of its own: nothing must be
// written to the host's desktop or menus (wine's menu builder is off), and
// nothing is, which the install test checks there.
class Setup : public ::testing::Test {
 protected:
  Setup() {
    std::string dir = fs::temp_directory_path() / "lorventi-home-XXXXXX";
    if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp " + dir);
    home_ = dir;
    old_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    // Wine reads the command line (a Cyrillic /D=) in the locale's charset.
    setenv("LANG", "C.UTF-8", 1);
    // Whatever wine writes on its first start in a prefix is there before
    // the first snapshot.
    Wine({"cmd", "/c", "exit"});
  }
  ~Setup() override {
    setenv("HOME", old_home_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LANG");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // What the host's home holds now.
  std::vector<std::string> HomeFiles() const {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(home_))
      files.push_back(fs::relative(e.path(), home_).string());
    return files;
  }

  WinePrefix prefix_{Wm::kNone};
  fs::path home_;
  std::string old_home_;
};

struct Folder {
  const char* name;
  // The folder given with /D=, below the user's profile or (beginning with
  // "C:") anywhere; none: the default.
  const char* given;
  // The outermost folder the setup makes on the way, the same way; none:
  // the folder itself.
  const char* made = nullptr;
};

std::string OnDriveC(const char* path) {
  return std::string(path).rfind("C:", 0) == 0 ? path : "C:\\users\\" + User() + "\\" + path;
}

void PrintTo(const Folder& f, std::ostream* os) { *os << f.name; }

class SetupInto : public Setup, public ::testing::WithParamInterface<Folder> {};

TEST_P(SetupInto, SilentInstallPutsTheProgramShortcutAndEntryAndUninstallLeavesNoTrace) {
  const Snapshot before = Take();
  const std::string folder = GetParam().given ? OnDriveC(GetParam().given) : DefaultFolder();
  const std::string made = GetParam().made    ? OnDriveC(GetParam().made)
                           : GetParam().given ? folder
                                              : DefaultMadeFolder();
  std::vector<std::string> install{kSetup, "/S"};
  if (GetParam().given) install.push_back("/D=" + folder);
  ASSERT_EQ(Wine(install), 0);

  // The files, and no others.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(Host(folder))) files.insert(e.path().filename());
  std::set<std::string> want{"LICENSE", "lorventi.exe", "uninstall.exe"};
#ifdef LORVENTI_SETUP_HAS_SAVER
  want.insert("lorventi.scr");
#endif
  EXPECT_EQ(files, want);
  EXPECT_EQ(Bytes(Host(folder + "\\lorventi.exe")), Bytes(kFiles / "lorventi.exe"));
  EXPECT_EQ(Bytes(Host(folder + "\\LICENSE")), Bytes(LORVENTI_LICENSE));

  // The shortcut starts the program, with its icon.
  const Shortcut link = ReadShortcut(Host(ShortcutPath()));
  EXPECT_EQ(link.target, folder + "\\lorventi.exe");
  EXPECT_EQ(link.icon_location, folder + "\\lorventi.exe");
  EXPECT_EQ(link.icon_index, 0);
  EXPECT_EQ(link.arguments, "");

  // The Uninstall entry, value for value (EstimatedSize is the folder's).
  auto entry = Entry();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->erase("EstimatedSize"));
  EXPECT_EQ(*entry, ExpectedEntry(folder, kVersion, made));

  // Nothing went to the host's menus or desktop.
  EXPECT_EQ(HomeFiles(), std::vector<std::string>{});

  // Removed as a silent uninstall is: its QuietUninstallString, "PROGRAM"
  // and its arguments (none with a space in this test).
  const std::string quiet = (*entry)["QuietUninstallString"];
  const std::size_t end = quiet.find('"', 1);
  ASSERT_TRUE(quiet[0] == '"' && end != std::string::npos) << quiet;
  std::vector<std::string> uninstall{quiet.substr(1, end - 1)};
  std::istringstream words(quiet.substr(end + 1));
  for (std::string word; words >> word;) uninstall.push_back(word);
  ASSERT_EQ(Wine(uninstall), 0) << quiet;
  EXPECT_EQ(Differences(before, Take()), "");
}

const Folder kFolders[] = {
    {"Default", nullptr},
    // NOTE: NSIS takes /D= only as written, unquoted, and wine quotes an
    // argument with a space in it: a folder with a space is for a Windows
    // command line, not this one.
    {"CyrillicFolder", "Звёздное_небо"},
    // Folders the setup makes on the way go with the uninstall; one that
    // was there stays.
    {"CyrillicFoldersMadeOnTheWay", "C:\\Программы\\Лорвенти", "C:\\Программы"},
    {"InAFolderThatWasThere", "C:\\ProgramData\\Лорвенти"},
};

INSTANTIATE_TEST_SUITE_P(Folders, SetupInto, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Setup, TheInstalledProgramStartedFromItsShortcutDrawsTheFirstSky) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  const Shortcut link = ReadShortcut(Host(ShortcutPath()));
  const std::string exe = Host(link.target).string();
  auto s = UnderWine(Bare(800, 600), exe.c_str());
  EXPECT_TRUE(s.ShowsSky(1));
}

TEST_F(Setup, ANewerVersionReplacesTheOldInPlaceLeavingOneEntry) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  ASSERT_EQ(Wine({kSetupNext, "/S"}), 0);
  const std::string folder = DefaultFolder();
  EXPECT_EQ(Bytes(Host(folder + "\\lorventi.exe")), Bytes(kFilesNext / "lorventi.exe"));
  const auto keys = Export(kUninstallKey);
  ASSERT_TRUE(keys);
  std::vector<std::string> ours;
  for (const auto& [key, values] : *keys)
    if (values.count("DisplayName") && values.at("DisplayName") == "Лорвенти") ours.push_back(key);
  EXPECT_EQ(ours, std::vector<std::string>{kKey});
  auto entry = Entry();
  ASSERT_TRUE(entry);
  entry->erase("EstimatedSize");
  EXPECT_EQ(*entry, ExpectedEntry(folder, kNextVersion, DefaultMadeFolder()));
  EXPECT_EQ(ReadShortcut(Host(ShortcutPath())).target, folder + "\\lorventi.exe");
}

TEST_F(Setup, AnUpgradeIntoAnotherFolderTakesTheOldCopyAway) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  const std::string folder = "C:\\users\\" + User() + "\\Лорвенти";
  ASSERT_EQ(Wine({kSetupNext, "/S", "/D=" + folder}), 0);
  EXPECT_FALSE(fs::exists(Host(DefaultFolder())));
  EXPECT_FALSE(fs::exists(Host("C:\\users\\" + User() + "\\AppData\\Local\\Programs")));
  EXPECT_EQ(Bytes(Host(folder + "\\lorventi.exe")), Bytes(kFilesNext / "lorventi.exe"));
  auto entry = Entry();
  ASSERT_TRUE(entry);
  entry->erase("EstimatedSize");
  EXPECT_EQ(*entry, ExpectedEntry(folder, kNextVersion, folder));
  EXPECT_EQ(ReadShortcut(Host(ShortcutPath())).target, folder + "\\lorventi.exe");
}

TEST_F(Setup, TheSameVersionAgainRepairsIt) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  const Snapshot installed = Take();
  fs::remove(Host(DefaultFolder() + "\\lorventi.exe"));
  fs::remove(Host(ShortcutPath()));
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  EXPECT_EQ(Differences(installed, Take()), "");
}

TEST_F(Setup, AnOlderVersionIsRefusedWithItsExitCodeAndChangesNothing) {
  ASSERT_EQ(Wine({kSetupNext, "/S"}), 0);
  const Snapshot installed = Take();
  EXPECT_EQ(Wine({kSetup, "/S"}), kNewerInstalled);
  EXPECT_EQ(Differences(installed, Take()), "");
}

TEST_F(Setup, AProgramThatCannotBeWrittenFailsItWithItsExitCodeAndNoEntry) {
  // A folder where the program goes: no file can be written there.
  fs::create_directories(Host(DefaultFolder() + "\\lorventi.exe"));
  EXPECT_EQ(Wine({kSetup, "/S"}), kFailed);
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(fs::exists(Host(ShortcutPath())));
}

// A file or folder of the prefix that no Windows program may change, as one
// in use or in a folder the user may not write: chattr +i on the prefix's
// file system (the tests run as root), undone as the test ends.
class Immutable {
 public:
  explicit Immutable(fs::path path) : path_(std::move(path)) {
    if (Chattr("+i") != 0) throw std::runtime_error("chattr +i " + path_.string() + " failed");
  }
  ~Immutable() { Chattr("-i"); }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

 private:
  int Chattr(const char* how) const {
    return std::system(("chattr " + std::string(how) + " '" + path_.string() + "'").c_str());
  }
  fs::path path_;
};

// A setup that fails at a file, over an installed copy.
struct FailingSetup {
  const char* name;
  // The next version's setup, run with these arguments (/D= below the
  // user's profile, or on drive C as written), while this path (the same
  // way; "*" is the default folder) cannot be changed; it is made as a
  // folder first if it is not there.
  const char* folder;
  const char* blocked;
};

void PrintTo(const FailingSetup& f, std::ostream* os) { *os << f.name; }

class SetupFailing : public Setup, public ::testing::WithParamInterface<FailingSetup> {};

TEST_P(SetupFailing, LeavesTheInstalledProgramItsShortcutAndEntryAsTheyWere) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  auto path = [&](const std::string& p) {
    return p.rfind("*", 0) == 0 ? DefaultFolder() + p.substr(1) : OnDriveC(p.c_str());
  };
  const fs::path blocked = Host(path(GetParam().blocked));
  if (!fs::exists(blocked)) fs::create_directories(blocked);
  Immutable immutable(blocked);
  const Snapshot installed = Take();
  std::vector<std::string> setup{kSetupNext, "/S"};
  if (GetParam().folder) setup.push_back("/D=" + path(GetParam().folder));
  EXPECT_EQ(Wine(setup), kFailed);
  EXPECT_EQ(Differences(installed, Take()), "");
}

const FailingSetup kFailingSetups[] = {
    // A folder the user may not write.
    {"IntoAFolderThatCannotBeWritten", "C:\\Blocked", "C:\\Blocked"},
    // A file of the installed copy in use: the last to move aside.
    {"OverAnInstalledFileInUse", nullptr, "*\\uninstall.exe"},
    {"OverAnInstalledProgramInUse", nullptr, "*\\lorventi.exe"},
    // The old copy of an upgrade into another folder.
    {"IntoAnotherFolderWithTheOldCopyInUse", "Лорвенти", "*\\LICENSE"},
    // The Start menu.
    {"WithAStartMenuThatCannotBeWritten", nullptr,
     "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetupFailing, ::testing::ValuesIn(kFailingSetups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Setup, FilesItDidNotInstallAreNeitherReplacedNorRemoved) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  // Another program's lorventi.exe, where the next version is told to go.
  const std::string folder = "C:\\Blocked";
  fs::create_directories(Host(folder));
  std::ofstream(Host(folder + "\\lorventi.exe")) << "another program";
  const Snapshot installed = Take();
  EXPECT_EQ(Wine({kSetupNext, "/S", "/D=" + folder}), kFailed);
  EXPECT_EQ(Differences(installed, Take()), "");
}

// An uninstall that cannot remove a file.
struct FailingUninstall {
  const char* name;
  const char* file;  // in the program's folder
};

void PrintTo(const FailingUninstall& f, std::ostream* os) { *os << f.name; }

class UninstallFailing : public Setup, public ::testing::WithParamInterface<FailingUninstall> {};

TEST_P(UninstallFailing, KeepsTheEntryAndEverythingItNeedsAndSaysSo) {
  const Snapshot before = Take();
#ifdef LORVENTI_SETUP_HAS_SAVER
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
#else
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  if (std::string(GetParam().file) == "lorventi.scr") GTEST_SKIP() << "no screen saver";
#endif
  const std::string folder = DefaultFolder();
  {
    Immutable in_use(Host(folder + "\\" + GetParam().file));
    const Snapshot installed = Take();
    // Run in place (_?=), as NSIS's copy in %TEMP% would, to see its exit
    // code; the way Settings runs it (below) returns before it ends.
    EXPECT_EQ(Wine({folder + "\\uninstall.exe", "/S", "_?=" + folder}), kFailed);
    EXPECT_EQ(Differences(installed, Take()), "");
    ASSERT_EQ(Wine({folder + "\\uninstall.exe", "/S"}), 0);
    EXPECT_EQ(Differences(installed, Take()), "");
  }
  // Once the file is free, the entry's uninstaller removes it all.
  ASSERT_EQ(Wine({folder + "\\uninstall.exe", "/S"}), 0);
  EXPECT_EQ(Differences(before, Take()), "");
}

const FailingUninstall kFailingUninstalls[] = {
    {"ProgramInUse", "lorventi.exe"},
    {"ScreenSaverInUse", "lorventi.scr"},
    {"License", "LICENSE"},
};

INSTANTIATE_TEST_SUITE_P(Cases, UninstallFailing, ::testing::ValuesIn(kFailingUninstalls),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef LORVENTI_SETUP_HAS_SAVER
const std::string kDesktopKey = R"(HKCU\Control Panel\Desktop)";

Values Desktop() {
  const auto keys = Export(kDesktopKey);
  if (!keys || !keys->count(kDesktopKey)) return {};
  return keys->at(kDesktopKey);
}

TEST_F(Setup, TheScreenSaverIsInstalledBesideTheProgramAndChosenOnlyWhenAskedFor) {
  ASSERT_EQ(Wine({kSetup, "/S"}), 0);
  EXPECT_EQ(Bytes(Host(DefaultFolder() + "\\lorventi.scr")), Bytes(kFiles / "lorventi.scr"));
  EXPECT_EQ(Desktop().count("SCRNSAVE.EXE"), 0u);
}

// The desktop's screen saver values before the install, and how the user
// changes them between the steps.
struct DesktopBefore {
  const char* name;
  const char* saver;   // SCRNSAVE.EXE; none: not there
  const char* active;  // ScreenSaveActive; none: not there
};

void PrintTo(const DesktopBefore& d, std::ostream* os) { *os << d.name; }

void SetDesktop(const char* name, const char* value) {
  if (value)
    ASSERT_EQ(Wine({"reg", "add", kDesktopKey, "/v", name, "/d", value, "/f"}), 0);
  else
    Wine({"reg", "delete", kDesktopKey, "/v", name, "/f"});  // 1 if it was not there
}

class SetupSaver : public Setup, public ::testing::WithParamInterface<DesktopBefore> {};

TEST_P(SetupSaver, TheScreenSaverChosenIsUndoneOnUninstall) {
  SetDesktop("SCRNSAVE.EXE", GetParam().saver);
  SetDesktop("ScreenSaveActive", GetParam().active);
  const Snapshot before = Take();
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
  const Values desktop = Desktop();
  EXPECT_EQ(desktop.count("SCRNSAVE.EXE") ? desktop.at("SCRNSAVE.EXE") : "",
            DefaultFolder() + "\\lorventi.scr");
  EXPECT_EQ(desktop.count("ScreenSaveActive") ? desktop.at("ScreenSaveActive") : "", "1");
  ASSERT_EQ(Wine({DefaultFolder() + "\\uninstall.exe", "/S"}), 0);
  EXPECT_EQ(Differences(before, Take()), "");
}

// Chosen again after the user had set the screen saver to none (which
// removes SCRNSAVE.EXE and sets ScreenSaveActive to 0), the uninstall puts
// back none, not what there was before the first install.
TEST_P(SetupSaver, ChosenAgainAfterNoneTheUninstallPutsBackNone) {
  SetDesktop("SCRNSAVE.EXE", GetParam().saver);
  SetDesktop("ScreenSaveActive", GetParam().active);
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
  SetDesktop("SCRNSAVE.EXE", nullptr);
  SetDesktop("ScreenSaveActive", "0");
  const Snapshot none = Take();
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
  ASSERT_EQ(Wine({DefaultFolder() + "\\uninstall.exe", "/S"}), 0);
  const Values desktop = Desktop();
  EXPECT_EQ(desktop.count("SCRNSAVE.EXE"), 0u);
  EXPECT_EQ(desktop.count("ScreenSaveActive") ? desktop.at("ScreenSaveActive") : "", "0");
}

// After an upgrade into another folder the screen saver chosen is the new
// folder's, and the uninstall from there undoes it.
TEST_P(SetupSaver, AnUpgradeIntoAnotherFolderTakesTheChosenScreenSaverAlong) {
  SetDesktop("SCRNSAVE.EXE", GetParam().saver);
  SetDesktop("ScreenSaveActive", GetParam().active);
  const Snapshot before = Take();
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
  const std::string folder = "C:\\users\\" + User() + "\\Лорвенти";
  ASSERT_EQ(Wine({kSetupNext, "/S", "/D=" + folder}), 0);
  const Values desktop = Desktop();
  EXPECT_EQ(desktop.count("SCRNSAVE.EXE") ? desktop.at("SCRNSAVE.EXE") : "",
            folder + "\\lorventi.scr");
  EXPECT_EQ(desktop.count("ScreenSaveActive") ? desktop.at("ScreenSaveActive") : "", "1");
  EXPECT_TRUE(fs::exists(Host(folder + "\\lorventi.scr")));
  ASSERT_EQ(Wine({folder + "\\uninstall.exe", "/S"}), 0);
  EXPECT_EQ(Differences(before, Take()), "");
}

const DesktopBefore kDesktopsBefore[] = {
    {"NoneSet", nullptr, nullptr},
    {"AnotherSaverSwitchedOff", "C:\\windows\\system32\\other.scr", "0"},
};

INSTANTIATE_TEST_SUITE_P(Desktops, SetupSaver, ::testing::ValuesIn(kDesktopsBefore),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Setup, AScreenSaverChosenSinceIsLeftByTheUninstall) {
  ASSERT_EQ(Wine({kSetup, "/S", "/SCREENSAVER"}), 0);
  ASSERT_EQ(Wine({"reg", "add", kDesktopKey, "/v", "SCRNSAVE.EXE", "/d",
                  "C:\\windows\\system32\\other.scr", "/f"}),
            0);
  ASSERT_EQ(Wine({DefaultFolder() + "\\uninstall.exe", "/S"}), 0);
  const Values desktop = Desktop();
  EXPECT_EQ(desktop.count("SCRNSAVE.EXE") ? desktop.at("SCRNSAVE.EXE") : "",
            "C:\\windows\\system32\\other.scr");
  EXPECT_EQ(desktop.count("ScreenSaveActive") ? desktop.at("ScreenSaveActive") : "", "1");
}
#endif

// --- the wizard ---

// The last page's Run box, as it comes (ticked), starts the program.
TEST_F(Setup, TheFinishPagesRunBoxStartsTheProgram) {
  XServer server(Bare(800, 600));
  Process wizard({"wine", LORVENTI_WIN32_WIZARD, "finish", kSetup}, server.name());
  ASSERT_EQ(wizard.WaitExit(100s), 0) << wizard.Stderr();
  EXPECT_EQ(wizard.Stderr(),
            "run checked\nwindow LorventiForm " + DefaultFolder() + "\\lorventi.exe\n");
}

// --- the wizard's language ---

struct Language {
  const char* name;
  const char* locale;  // LANG for wine
  const char* title;   // how the wizard's title begins
  const char *program_description, *saver_description;
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.name; }

class SetupWizard : public Setup, public ::testing::WithParamInterface<Language> {};

// The top-level windows of that process on the screen, by their titles.
std::vector<std::string> Titles(Display* d, pid_t pid) {
  std::vector<std::string> titles;
  for (Window w : ViewableWindows(d, pid))
    titles.push_back(PropertyString(d, w, "_NET_WM_NAME", "UTF8_STRING"));
  return titles;
}

// Sets LANG to that locale for wine, back to C.UTF-8 when it goes.
// NOTE: wine takes the user's language from the C library's locale, so that
// locale must exist: it is made with localedef, in a folder of the test's
// own (LOCPATH), as a new system has only C.UTF-8.
class WizardLanguage {
 public:
  WizardLanguage(const fs::path& home, const std::string& locale) {
    const fs::path locales = home / "locales";
    fs::create_directories(locales);
    if (locale != "C.UTF-8") {
      const std::string name = locale.substr(0, locale.find('.'));
      if ((std::system(("localedef -i " + name + " -f UTF-8 '" + (locales / locale).string() +
                        "' >/dev/null 2>&1")
                           .c_str()) &
           0xFF00) != 0)
        throw std::runtime_error("localedef " + locale + " failed");
    }
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LANG", locale.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  ~WizardLanguage() {
    unsetenv("LOCPATH");
    setenv("LANG", "C.UTF-8", 1);
  }
};

TEST_P(SetupWizard, SpeaksTheSystemsLanguage) {
  XServer server(Bare(800, 600));
  std::vector<std::string> titles;
  bool shown = false;
  std::optional<Process> wizard;
  {
    WizardLanguage language(home_, GetParam().locale);
    wizard.emplace(std::vector<std::string>{"wine", kSetup}, server.name());
    shown = WaitFor(
        [&] {
          titles = Titles(server.display(), wizard->pid());
          for (const auto& t : titles)
            if (!t.empty()) return true;
          return !wizard->Running();
        },
        30s);
  }
  ASSERT_TRUE(shown && wizard->Running()) << wizard->Stderr();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].rfind(GetParam().title, 0), 0u) << titles[0];
}

#ifdef LORVENTI_SETUP_HAS_SAVER
// Each name whole, without a scroll bar, and a description for each.
TEST_P(SetupWizard, TheComponentsPageShowsEachNameWholeAndItsDescription) {
  XServer server(Bare(800, 600));
  std::optional<Process> wizard;
  {
    WizardLanguage language(home_, GetParam().locale);
    wizard.emplace(std::vector<std::string>{"wine", LORVENTI_WIN32_WIZARD, "components", kSetup},
                   server.name());
  }
  ASSERT_EQ(wizard->WaitExit(100s), 0) << wizard->Stderr();
  EXPECT_EQ(wizard->Stderr(), std::string("hscroll hidden\ndescription 0 ") +
                                  GetParam().program_description + "\ndescription 1 " +
                                  GetParam().saver_description + "\n");
}
#endif

const Language kLanguages[] = {
    {"English", "C.UTF-8", "Лорвенти Setup",
     "The night sky, point by point, with its Start-menu shortcut.",
     "The sky as the screen saver: it starts when the computer has been idle."},
    {"Russian", "ru_RU.UTF-8", "Установка Лорвенти",
     "Ночное небо, точка за точкой, и его ярлык в меню «Пуск».",
     "Небо как заставка экрана: появляется, когда компьютер простаивает."},
};

INSTANTIATE_TEST_SUITE_P(Languages, SetupWizard, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
