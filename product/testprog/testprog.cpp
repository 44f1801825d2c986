// testprog.exe: a product program that shows a child process at work on the machine. Its
// command line is
//   testprog ROOT\KEY VALUE DATA       (ROOT: HKLM or HKCU; quote words with blanks)
// It creates the key, sets VALUE to the REG_SZ DATA, and exits with 0x40000015, a code that
// needs all 32 bits. A registry call that fails ends it with that call's error code; a bad
// command line with ERROR_INVALID_PARAMETER.
#include <string>
#include <vector>

#include "common/product_files.h"
#include "win32/win32.h"

namespace {

constexpr UINT kDone = 0x40000015;

}  // namespace

int ProgramMain(const char* commandLine) {
  std::vector<std::string> args = qx7::product::CommandWords(commandLine);
  if (args.size() != 3) ExitProcess(ERROR_INVALID_PARAMETER);
  const std::string& path = args[0];
  size_t slash = path.find('\\');
  std::string root = path.substr(0, slash);
  HKEY rootKey = root == "HKLM" ? HKEY_LOCAL_MACHINE : root == "HKCU" ? HKEY_CURRENT_USER : nullptr;
  if (!rootKey || slash == std::string::npos) ExitProcess(ERROR_INVALID_PARAMETER);
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(rootKey, path.c_str() + slash + 1, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) ExitProcess(static_cast<UINT>(rc));
  const std::string& data = args[2];
  rc = RegSetValueExA(key, args[1].c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      static_cast<DWORD>(data.size() + 1));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) ExitProcess(static_cast<UINT>(rc));
  ExitProcess(kDone);
}
