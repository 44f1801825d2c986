// The splash the setup shows at start: a bitmap of the dialog library copied into the frame
// window.
#pragma once

#include <cstdint>

#include "win32/win32.h"

namespace qx7::setup {

constexpr UINT kSplashBitmap = 80;      // the splash in the dialog library's bitmaps
constexpr int32_t kSplashFailed = 400;

// Loads bitmap id of library, copies it into window at the rectangle's left and top with its
// right and bottom taken as width and height (SRCCOPY), sends the window WM_PAINT and
// releases the contexts. The bitmap is handed back in bitmap for the caller to delete.
// Returns 0, or 400 when a step fails (nothing is drawn then, and bitmap stays null).
int32_t PaintSplash(HINSTANCE library, UINT id, HWND window, const RECT& rectangle, HBITMAP& bitmap);

}  // namespace qx7::setup
