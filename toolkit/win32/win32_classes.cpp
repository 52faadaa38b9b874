// Registering the window classes once for all the process's forms, and
// their icons.
#include "toolkit/win32/win32_classes.h"

#include "toolkit/win32/win32_failure.h"
#include "toolkit/win32/win32_picture_box.h"

namespace toolkit::win32 {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
int g_users = 0;
HICON g_icon = nullptr, g_small_icon = nullptr;

}  // namespace

void AcquireClasses(const FormSettings& settings, HINSTANCE instance, WNDPROC form_proc,
                    WNDPROC picture_proc) {
  AcquireSRWLockExclusive(&g_lock);
  if (g_users++ > 0) {
    ReleaseSRWLockExclusive(&g_lock);
    return;
  }
  // The application icon, resource 1, at the sizes the system asks for.
  g_icon =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  g_small_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = form_proc;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  form.hbrBackground =
      Check(CreateSolidBrush(ToColorRef(settings.back_color)), L"CreateSolidBrush");
  form.hIcon = g_icon;
  form.hIconSm = g_small_icon;
  form.lpszClassName = kFormClass;
  Check(RegisterClassExW(&form), L"RegisterClassEx");
  WNDCLASSEXW picture = form;
  picture.lpfnWndProc = picture_proc;
  picture.hbrBackground =
      Check(CreateSolidBrush(ToColorRef(settings.picture.back_color)), L"CreateSolidBrush");
  picture.hIcon = nullptr;
  picture.hIconSm = nullptr;
  picture.lpszClassName = kPictureClass;
  Check(RegisterClassExW(&picture), L"RegisterClassEx");
  WNDCLASSEXW owner{};
  owner.cbSize = sizeof owner;
  owner.lpfnWndProc = DefWindowProcW;
  owner.hInstance = instance;
  owner.hIcon = g_icon;
  owner.hIconSm = g_small_icon;
  owner.lpszClassName = kOwnerClass;
  Check(RegisterClassExW(&owner), L"RegisterClassEx");
  ReleaseSRWLockExclusive(&g_lock);
}

void ReleaseClasses(HINSTANCE instance) {
  AcquireSRWLockExclusive(&g_lock);
  if (--g_users == 0) {
    // Unregistering a class deletes its background brush (per the WNDCLASS
    // docs: not ours to delete); the icons LoadImage made are ours.
    for (const wchar_t* name : {kFormClass, kPictureClass, kOwnerClass})
      UnregisterClassW(name, instance);
    if (g_icon) DestroyIcon(g_icon);
    if (g_small_icon) DestroyIcon(g_small_icon);
    g_icon = g_small_icon = nullptr;
  }
  ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace toolkit::win32
