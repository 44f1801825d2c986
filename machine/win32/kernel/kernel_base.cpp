/*
 * Passes the last-error calls straight to the runtime's stored value, and closes handles by
 * removing them, with ERROR_INVALID_HANDLE when removal fails.
 */
#include "win32/base.h"

#include "win32/kernel/runtime.h"

using namespace qx7::machine;

extern "C" {

DWORD WINAPI GetLastError() { return LastErrorValue(); }

void WINAPI SetLastError(DWORD error) { SetLastErrorValue(error); }

BOOL WINAPI CloseHandle(HANDLE handle) {
  ApiCall call("CloseHandle", {{"handle", reinterpret_cast<unsigned long long>(handle)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!RemoveHandle(handle)) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  return call.Succeed(TRUE);
}

}
