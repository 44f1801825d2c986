// INSTALL\SHORTCUT.DLL: where the Start menu keeps its program groups.
//
//   LONG WINAPI GetStartPath(LPSTR buffer, BOOL windows95)
//
// buffer has room for MAX_PATH (260) characters with the terminating zero. On Windows 95
// (windows95 non-zero) the folder is the user's "Programs" shell folder, on Windows NT the
// "Common Programs" shell folder of all users, values of the key
// Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders under HKEY_CURRENT_USER
// and HKEY_LOCAL_MACHINE respectively.
// A REG_EXPAND_SZ value has its environment references expanded. The folder is handed back
// without a trailing backslash. Returns 0, or a Win32 error code with the buffer untouched:
// ERROR_INVALID_PARAMETER (87) no buffer; ERROR_FILE_NOT_FOUND (2) no such key or value;
// ERROR_PATH_NOT_FOUND (3) an empty value; ERROR_INVALID_DATA (13) a value that is not text;
// ERROR_INSUFFICIENT_BUFFER (122) a folder of 260 characters or more.
#include <cstring>
#include <string>

#include "common/product_files.h"
#include "win32/win32.h"

namespace {

using qx7::product::EndsWithBackslash;

constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

LONG ReadFolder(HKEY root, const char* valueName, std::string& folder) {
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, kShellFolders, 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, size = 0;
  rc = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
  std::string data;
  if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) rc = ERROR_INVALID_DATA;
  if (rc == ERROR_SUCCESS) {
    data.assign(size, '\0');
    rc = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return rc;
  data.resize(std::strlen(data.c_str()));
  if (type == REG_EXPAND_SZ) {
    DWORD needed = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
    if (needed == 0) return static_cast<LONG>(GetLastError());
    std::string expanded(needed, '\0');
    needed = ExpandEnvironmentStringsA(data.c_str(), expanded.data(), needed);
    if (needed == 0 || needed > expanded.size()) return ERROR_INVALID_DATA;
    expanded.resize(std::strlen(expanded.c_str()));
    data = std::move(expanded);
  }
  folder = std::move(data);
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" LONG WINAPI GetStartPath(LPSTR buffer, BOOL windows95) {
  if (!buffer) return ERROR_INVALID_PARAMETER;
  std::string folder;
  LONG rc = windows95 ? ReadFolder(HKEY_CURRENT_USER, "Programs", folder)
                      : ReadFolder(HKEY_LOCAL_MACHINE, "Common Programs", folder);
  if (rc != ERROR_SUCCESS) return rc;
  // A double-byte character whose second byte is 0x5C does not end in a backslash.
  if (EndsWithBackslash(folder)) folder.pop_back();
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  if (folder.size() >= MAX_PATH) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return ERROR_SUCCESS;
}
