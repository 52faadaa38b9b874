// The Windows picture box's drawing and sizing.
#include "toolkit/win32/win32_picture_box.h"

#include "toolkit/win32/win32_failure.h"

namespace toolkit::win32 {

int MeasureBorder(HWND window) {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  return ((outer.right - outer.left) - (client.right - client.left)) / 2;
}

std::unique_ptr<Win32PictureBox> Win32PictureBox::WithBorder(int border,
                                                             double twips_per_pixel) const {
  auto box = std::make_unique<Win32PictureBox>(window_, border, twips_per_pixel, BackColor());
  box->adopting_ = true;  // the window has that size already
  box->SetWidth(static_cast<float>(OuterWidthPixels() * twips_per_pixel));
  box->SetHeight(static_cast<float>(OuterHeightPixels() * twips_per_pixel));
  box->adopting_ = false;
  if (scale_) box->Scale((*scale_)[0], (*scale_)[1], (*scale_)[2], (*scale_)[3]);
  return box;
}

void Win32PictureBox::Scale(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  PictureBox::Scale(x1, y1, x2, y2);
  scale_ = {x1, y1, x2, y2};
}

void Win32PictureBox::ResizePixels(int outer_width, int outer_height) {
  if (adopting_) return;
  Check(SetWindowPos(window_, nullptr, 0, 0, outer_width, outer_height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE),
        L"SetWindowPos");
}

void Win32PictureBox::Fill(Color color) {
  HDC dc = Check(GetDC(window_), L"GetDC");
  RECT client;
  GetClientRect(window_, &client);
  HBRUSH brush = Check(CreateSolidBrush(ToColorRef(color)), L"CreateSolidBrush");
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  ReleaseDC(window_, dc);
}

void Win32PictureBox::Plot(float, float, Pixel pixel, Color color) {
  if (!pixel.visible) return;
  HDC dc = Check(GetDC(window_), L"GetDC");
  SetPixelV(dc, pixel.column, pixel.row, ToColorRef(color));
  ReleaseDC(window_, dc);
}

}  // namespace toolkit::win32
