// What the machine's windows hold, for the text UI that draws them and for tests: a snapshot
// of every window (class, text, visibility, parent, the bitmaps blitted into it) and the
// hook through which a module's bitmaps are found. Internal to the machine half.
#pragma once

#include <string>
#include <vector>

#include "win32/ui.h"

namespace qx7::machine {

struct BlitRecord {
  std::string bitmap;  // the source bitmap's name ("#101", "LOGO"), "" for a source-less ROP
  int x = 0, y = 0, width = 0, height = 0;
  DWORD rop = 0;
};

struct WindowSnapshot {
  HWND handle = nullptr;
  HWND parent = nullptr;
  std::string className;
  std::string text;
  DWORD style = 0;
  bool visible = false;
  bool needsPaint = false;
  RECT rect{};
  std::vector<BlitRecord> blits;   // the latest blits, oldest first (at most 64 kept)
};

// Every window but the desktop, in creation order.
std::vector<WindowSnapshot> WindowSnapshots();
HWND ForegroundWindowHandle();
unsigned BeepCount();

// Replaces how LoadBitmapA finds a module's bitmap (normally the module's QX7_BITMAP_TABLE,
// see win32/ui.h): fills width and height and returns true when the module carries a bitmap
// of that name ("#101" for an id). For tests; null restores the module's own table.
using BitmapLookup = bool (*)(HINSTANCE module, const std::string& name, int& width, int& height);
void SetBitmapLookup(BitmapLookup lookup);

// Between the window and GDI halves of the UI.
bool UiWindowExists(HWND window);
void UiRecordBlit(HWND window, const BlitRecord& blit);
// Marks the window painted and gives its client rectangle (0,0 to its size).
bool UiValidate(HWND window, RECT& client);
void UiShutdownGdi();
void UiBootGdi();

}  // namespace qx7::machine
