// The seam between the program and the one backend linked into it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "toolkit/toolkit.h"

namespace toolkit {

// Builds the form, its picture box and its timer from fixed settings.
// Implemented by the platform backend the executable is linked with.
std::unique_ptr<Form> CreateForm(const FormSettings& settings);

// The program's entry, defined by the program; each platform backend's own
// entry point (main, wWinMain) calls it.
int ProgramMain();

// Where a form goes: a window of its own (what CreateForm(settings) makes),
// inside a window another program owns, or the root window.
struct Host {
  enum class Kind { kOwnWindow, kForeignWindow, kRoot };
  Kind kind = Kind::kOwnWindow;
  std::uint64_t window = 0;  // kForeignWindow: an X window id, or an HWND
  // The window as it was given ("0x1a00003", "27262979"), for messages;
  // empty: the id in hex.
  std::string written;
};
std::unique_ptr<Form> CreateForm(const FormSettings& settings, const Host& host);

// The entry of a program that reads its command line (the screen saver);
// args[0] is the program's name, UTF-8.
int ProgramMain(std::span<const std::string> args);

}  // namespace toolkit
