/*
 * Finds out whether the product's system library is held open by trying to open it exclusively,
 * and turns the outcome into the caller's code.
 */
#include "setup/files/product_in_use.h"

#include "setup/base/messages.h"
#include "setup/base/result_codes.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

// 0, kProductInUse, or the system error of opening directory's system library.
int LibraryInUse(SetupRun& run, std::string directory) {
  // The directory must end in a backslash, as none is added here.
  std::string path = directory + "bin\\qx7sys.dll";
  // Share mode 0 makes the open fail while another handle exists, and OPEN_EXISTING keeps the test
  // from creating the file.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return 0;
  }
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) {
    LogMessageArgs(run, 0x40000201, {path.c_str(), SystemErrorText(e).c_str()});
    return kProductInUse;
  }
  return static_cast<int>(e);
}

}  // namespace

int CheckProductInUse(SetupRun& run) { return LibraryInUse(run, run.state.InstallDirectory); }

}  // namespace qx7::setup
