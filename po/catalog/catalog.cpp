// Writes the translations msgfmt compiled (.mo files) in the forms gettext
// has no writer for: the Windows string tables, with the table of English
// texts the program looks their numbers up in, and the web page's script.
//
//   catalog ENGLISH.mo [LANG=FILE.mo]... [--rc OUT] [--header OUT]
//           [--js TEMPLATE OUT]
//
// ENGLISH.mo holds every text as its own translation (msgen): its texts, in
// the .mo's order, are numbered from kFirstTextId on.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFirstTextId = 1000;

using Catalogue = std::map<std::string, std::string>;  // English text: translation

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "catalog: %s\n", message.c_str());
  std::exit(1);
}

// A .mo file: a magic number (which also gives the byte order), a revision,
// the count of strings and the offsets of the two tables of (length,
// offset) pairs, originals and translations. The entry with an empty
// original is the catalogue's header.
Catalogue ReadMo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) Die("cannot read " + path);
  auto word = [&](std::size_t at, bool swap) {
    if (at + 4 > data.size()) Die(path + " is cut short");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]))
               << (swap ? 8 * (3 - i) : 8 * i);
    return value;
  };
  bool swap = false;
  if (word(0, false) != 0x950412deU) {
    swap = true;
    if (word(0, true) != 0x950412deU) Die(path + " is not a .mo file");
  }
  auto text = [&](std::size_t table, std::uint32_t i) {
    const std::uint32_t length = word(table + 8 * i, swap);
    const std::uint32_t offset = word(table + 8 * i + 4, swap);
    if (std::size_t(offset) + length > data.size()) Die(path + " is cut short");
    return data.substr(offset, length);
  };
  const std::uint32_t count = word(8, swap);
  const std::uint32_t originals = word(12, swap);
  const std::uint32_t translations = word(16, swap);
  Catalogue catalogue;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string original = text(originals, i);
    if (original.empty()) continue;
    if (original.find('\0') != std::string::npos || original.find('\4') != std::string::npos)
      Die(path + ": plural forms and contexts are not used by this program");
    catalogue[original] = text(translations, i);
  }
  return catalogue;
}

// The Windows language of a gettext one: the language with no country, so
// that every country's form of it finds the table.
std::string WindowsLanguage(const std::string& lang) {
  static const std::map<std::string, std::string> kLanguages = {
      {"ru", "0x19, 0x00"},  // LANG_RUSSIAN, SUBLANG_NEUTRAL
  };
  const auto found = kLanguages.find(lang);
  if (found == kLanguages.end()) Die("no Windows language is known for \"" + lang + "\"");
  return found->second;
}

// A string in an .rc file read as UTF-8 (#pragma code_page(65001)).
std::string RcString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"')
      out += "\"\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// A string in C++ source read as UTF-8.
std::string CString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// A string in a script, every character outside ASCII escaped, so that the
// script reads the same in whatever encoding the browser takes it.
std::string JsString(const std::string& text) {
  std::string out = "\"";
  char buffer[16];
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::uint32_t code = byte;
    int more = 0;
    if (byte >= 0xF0)
      code = byte & 0x07, more = 3;
    else if (byte >= 0xE0)
      code = byte & 0x0F, more = 2;
    else if (byte >= 0xC0)
      code = byte & 0x1F, more = 1;
    else if (byte >= 0x80)
      Die("a text is not UTF-8");
    if (more && i + more >= text.size()) Die("a text is not UTF-8");
    for (int k = 1; k <= more; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + more;
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
    } else if (code > 0xFFFF) {
      code -= 0x10000;
      std::snprintf(buffer, sizeof buffer, "\\u%04X\\u%04X", 0xD800 + (code >> 10),
                    0xDC00 + (code & 0x3FF));
      out += buffer;
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", code);
      out += buffer;
    }
  }
  return out + "\"";
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) Die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    Die("usage: catalog ENGLISH.mo [LANG=FILE.mo]... [--rc OUT] [--header OUT] [--js TEMPLATE "
        "OUT]");
  const Catalogue english = ReadMo(argv[1]);
  std::map<std::string, Catalogue> languages;
  std::string rc, header, js_template, js;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rc" && i + 1 < argc)
      rc = argv[++i];
    else if (arg == "--header" && i + 1 < argc)
      header = argv[++i];
    else if (arg == "--js" && i + 2 < argc)
      js_template = argv[++i], js = argv[++i];
    else if (const auto equals = arg.find('='); equals != std::string::npos && arg[0] != '-')
      languages[arg.substr(0, equals)] = ReadMo(arg.substr(equals + 1));
    else
      Die("unknown argument \"" + arg + "\"");
  }

  if (!header.empty()) {
    std::ostringstream out;
    out << "// Generated by catalog from po/: the English texts the string tables number.\n"
           "#pragma once\n\n"
        << "constexpr unsigned kFirstTextId = " << kFirstTextId << ";\n"
        << "constexpr const char* kEnglishTexts[] = {\n";
    for (const auto& [text, same] : english) out << "    " << CString(text) << ",\n";
    out << "};\n";
    Write(header, out.str());
  }

  if (!rc.empty()) {
    std::ostringstream out;
    out << "// Generated by catalog from po/: the program's texts in each language it speaks.\n"
           "#pragma code_page(65001)\n\n";
    auto table = [&](const std::string& language, const Catalogue& texts) {
      out << "LANGUAGE " << language << "\nSTRINGTABLE\nBEGIN\n";
      unsigned id = kFirstTextId;
      for (const auto& [text, same] : english) {
        const auto found = texts.find(text);
        if (found != texts.end() && !found->second.empty())
          out << "  " << id << ", " << RcString(found->second) << "\n";
        ++id;
      }
      out << "END\n\n";
    };
    // NOTE: English as US English, not as LANG_NEUTRAL: wine 8's resource
    // loader takes a neutral table before the user's language, and Windows
    // and wine both fall back to US English where no table is the user's.
    table("0x09, 0x01", english);  // LANG_ENGLISH, SUBLANG_ENGLISH_US
    for (const auto& [lang, texts] : languages) table(WindowsLanguage(lang), texts);
    Write(rc, out.str());
  }

  if (!js.empty()) {
    std::ifstream in(js_template, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) Die("cannot read " + js_template);
    const std::string mark = "/* @CATALOGUES@ */ {}";
    const auto at = text.find(mark);
    if (at == std::string::npos) Die(js_template + " has no " + mark);
    std::string catalogues = "{";
    for (const auto& [lang, texts] : languages) {
      catalogues += "\n    " + JsString(lang) + ": {";
      for (const auto& [original, translation] : texts)
        if (english.count(original) && !translation.empty())
          catalogues += "\n      " + JsString(original) + ": " + JsString(translation) + ",";
      catalogues += "\n    },";
    }
    catalogues += "\n  }";
    text.replace(at, mark.size(), catalogues);
    Write(js, text);
  }
  return 0;
}
