#include "setup/files/product_in_use.h"
#include "setup/base/result_codes.h"

#include "win32/win32.h"

namespace qx7::setup {

int CheckProductInUse(SetupRun& run) {
  std::string path = run.state.InstallDirectory + "bin\\qx7sys.dll";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return 0;
  }
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) return kProductInUse;
  return static_cast<int>(e);
}

}  // namespace qx7::setup
