// lorventi.scr: the screen saver on Windows. /s covers every monitor with a
// sky of its own until the first input; /p draws in the preview window; /c,
// or no argument, says there is nothing to set.
#include <memory>

#include "saver/saver.h"
#include "saver/windows_args.h"
#include "toolkit/platform.h"
#include "toolkit/text.h"
#include "toolkit/win32/every_monitor.h"

namespace {
constexpr std::string_view kCaption = "Лорвенти";
}  // namespace

int toolkit::ProgramMain(std::span<const std::string> args) {
  const saver::WindowsCommand command = saver::ParseWindowsArgs(args);
  switch (command.mode) {
    case saver::WindowsCommand::Mode::kScreenSaver:
      toolkit::win32::ShowOnEveryMonitor(saver::Saver::Settings(), [](toolkit::Form& form) {
        return std::make_unique<saver::Saver>(form, /*ends_on_input=*/true);
      });
    case saver::WindowsCommand::Mode::kPreview: {
      const auto form = toolkit::CreateForm(
          saver::Saver::Settings(), {toolkit::Host::Kind::kForeignWindow, command.window, ""});
      saver::Saver preview(*form, /*ends_on_input=*/false);
      return form->Show(preview);  // until the preview window goes
    }
    case saver::WindowsCommand::Mode::kSettings:
      toolkit::win32::ShowMessage(kCaption, toolkit::Text("This screen saver has no settings."));
      return 0;
    case saver::WindowsCommand::Mode::kUnknown:
      break;
  }
  toolkit::win32::ShowMessage(
      kCaption, toolkit::Text("Usage: lorventi.scr /s (run), /p HWND (preview), /c (settings)."));
  return 2;
}
