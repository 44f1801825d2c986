// Calls every part of the machine shares: the last error and closing a handle.
#pragma once

#include "win32/types.h"

extern "C" {
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
// Closes a file, process, thread or other kernel handle. ERROR_INVALID_HANDLE for a value
// that is not an open handle.
BOOL WINAPI CloseHandle(HANDLE handle);
}
