// The program: Form1 is its start-up object and its only window.
#include "toolkit/platform.h"
#include "window/form1.h"

int toolkit::ProgramMain() {
  const std::unique_ptr<toolkit::Form> form = toolkit::CreateForm(window::Form1::Settings());
  window::Form1 form1(*form);
  return form->Show(form1);
}
