// The Setup Toolkit's frame window and installation engine. InitializeFrame creates the
// frame (hidden until shown) and sets the symbol "STF_SRCDIR" to the directory the setup was
// started from, ending in a backslash; FInitializeInstall starts the engine that FOpenInf,
// the copy list and the log need; TerminateInstall and TerminateFrame end both.
#pragma once

#include "win32/types.h"

extern "C" {
// 1 with the frame created; 0 when it cannot be created.
INT WINAPI InitializeFrame(LPCSTR commandLine);
// TRUE when instance and frame are the frame's own.
BOOL WINAPI FInitializeInstall(HINSTANCE instance, HWND frame);
HWND WINAPI HwndFrame();
HINSTANCE WINAPI HinstFrame();
void WINAPI TerminateFrame();
void WINAPI TerminateInstall();
// The frame's background bitmap: bitmap id of the library dll (loaded from STF_SRCDIR).
BOOL WINAPI FSetBitmap(LPCSTR dll, UINT id);
// The two texts of the frame's about box.
BOOL WINAPI FSetAbout(LPCSTR text1, LPCSTR text2);
// While silent is 1 the toolkit shows no message of its own. Returns TRUE.
BOOL WINAPI FSetSilent(INT silent);
}
