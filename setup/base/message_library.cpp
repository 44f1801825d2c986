/*
 * Loads the message library on the first request and keeps its handle and entry point in SetupRun
 * for later requests.
 */
#include "setup/base/message_library.h"

#include "messages/qx7imsg.h"
#include "win32/win32.h"

namespace qx7::setup {

int GetLibraryMessage(SetupRun& run, uint32_t number, char* buffer, unsigned long* length, const char* args[5]) {
  if (!run.messageEntry) {
    if (!run.messageLibrary) run.messageLibrary = LoadLibraryA("qx7imsg.dll");
    // Callers read 0 as success, so a last error of 0 is replaced by a real error code.
    if (!run.messageLibrary) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
    run.messageEntry = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(run.messageLibrary), "QX7IGetMsg"));
    if (!run.messageEntry) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_PROC_NOT_FOUND);
  }
  auto entry = reinterpret_cast<QX7IGetMsgProc>(run.messageEntry);
  // In: the buffer's size; out: the length the library reports, handed back even when it returns a
  // code.
  DWORD size = static_cast<DWORD>(*length);
  LPSTR slots[kQx7ImsgArgumentCount];
  for (int i = 0; i < kQx7ImsgArgumentCount; ++i) slots[i] = const_cast<LPSTR>(args[i]);
  int code = entry(number, buffer, &size, slots);
  *length = size;
  return code;
}

// The entry point lies inside the library, so both fields are cleared together; a later fetch
// loads it again.
void ReleaseMessageLibrary(SetupRun& run) {
  if (run.messageLibrary) FreeLibrary(static_cast<HMODULE>(run.messageLibrary));
  run.messageLibrary = nullptr;
  run.messageEntry = nullptr;
}

}  // namespace qx7::setup
