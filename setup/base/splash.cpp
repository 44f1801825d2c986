#include "setup/base/splash.h"

namespace qx7::setup {

int32_t PaintSplash(HINSTANCE library, UINT id, HWND window, const RECT& rectangle, HBITMAP& bitmap) {
  bitmap = nullptr;
  HBITMAP picture = LoadBitmapA(library, MAKEINTRESOURCEA(id));
  if (!picture) return kSplashFailed;
  HDC screen = GetDC(window);
  if (!screen) {
    DeleteObject(picture);
    return kSplashFailed;
  }
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ previous = memory ? SelectObject(memory, picture) : nullptr;
  bool drawn = previous && BitBlt(screen, rectangle.left, rectangle.top, rectangle.right, rectangle.bottom, memory,
                                  0, 0, SRCCOPY);
  // The bitmap leaves the memory context before either context goes.
  if (previous) SelectObject(memory, previous);
  if (drawn) SendMessageA(window, WM_PAINT, 0, 0);
  if (memory) DeleteDC(memory);
  ReleaseDC(window, screen);
  if (!drawn) {
    DeleteObject(picture);
    return kSplashFailed;
  }
  bitmap = picture;
  return 0;
}

}  // namespace qx7::setup
