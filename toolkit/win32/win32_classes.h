// The backend's window classes: the form's, the picture box's and the
// hidden owner's, with the program's icon. They are the process's: registered
// by the first form and unregistered with the last, as a screen saver has one
// form a monitor, each made on a thread of its own.
#pragma once

#include <windows.h>

#include "toolkit/toolkit.h"

namespace toolkit::win32 {

inline constexpr wchar_t kFormClass[] = L"LorventiForm";
inline constexpr wchar_t kPictureClass[] = L"LorventiPicture";
inline constexpr wchar_t kOwnerClass[] = L"LorventiOwner";

// A form's hold on the classes, its window procedures theirs.
void AcquireClasses(const FormSettings& settings, HINSTANCE instance, WNDPROC form_proc,
                    WNDPROC picture_proc);
void ReleaseClasses(HINSTANCE instance);

}  // namespace toolkit::win32
