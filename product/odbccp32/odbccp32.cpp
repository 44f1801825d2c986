// odbccp32.dll, the ODBC installer library: registers an ODBC driver from its description
// file in the registry where the system keeps its ODBC drivers, and answers the directory
// the driver's files belong in (docs/product-libraries.md).
#include <cstring>
#include <string>

#include "product/odbc_installer.h"
#include "common/product_text.h"
#include "win32/win32.h"

namespace qx7::product {
namespace {

constexpr const char* kDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI";
constexpr const char* kDriverListKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

// The error of the last installer call (one is kept, as SQLInstallerError reports it).
struct InstallerError {
  DWORD code = 0;
  std::string message;
};
InstallerError lastError;

BOOL Refuse(DWORD code, std::string message, DWORD systemError) {
  lastError = {code, std::move(message)};
  SetLastError(systemError);
  return FALSE;
}

bool SetText(HKEY key, const std::string& name, const std::string& value, LONG& rc) {
  rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1));
  return rc == ERROR_SUCCESS;
}

// Writes the driver's keywords and its usage count under its own key; ERROR_SUCCESS or the
// failing registry call's code.
LONG RegisterDriver(const std::string& name, const IniSection& keywords, const std::string& directory) {
  const std::string keyPath = std::string(kDriversKey) + "\\" + name;
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  // A driver registered before counts one more use; one registered without a count is taken
  // to have been installed once already.
  DWORD count = 1;
  if (disposition == REG_OPENED_EXISTING_KEY) {
    DWORD old = 0, type = 0, size = sizeof old;
    rc = RegQueryValueExA(key, "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size);
    count = rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof old ? old + 1 : 2;
  }
  rc = ERROR_SUCCESS;
  for (const IniEntry& entry : keywords.entries) {
    std::string value = entry.value;
    // The driver and its setup library are named by their full paths in the driver directory.
    if (SameName(entry.key, "Driver") || SameName(entry.key, "Setup")) {
      size_t slash = value.find_last_of("\\:");
      value = JoinPath(directory, slash == std::string::npos ? value : value.substr(slash + 1));
    }
    if (!SetText(key, entry.key, value, rc)) break;
  }
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(key, "UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    // A key made by this call and left half written would count as an earlier install.
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
    return rc;
  }

  rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverListKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                       &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  SetText(key, name, "Installed", rc);
  RegCloseKey(key);
  return rc;
}

}  // namespace
}  // namespace qx7::product

extern "C" BOOL WINAPI SQLInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut) {
  using namespace qx7::product;
  lastError = {};
  if (!infFile || !*infFile)
    return Refuse(ODBC_ERROR_INVALID_INF, "No driver description file was named.", ERROR_INVALID_PARAMETER);
  if (!driver || !*driver) return Refuse(ODBC_ERROR_INVALID_NAME, "No driver was named.", ERROR_INVALID_PARAMETER);
  if (!path || pathMax == 0) {
    return Refuse(ODBC_ERROR_INVALID_BUFF_LEN, "The buffer for the driver directory is missing or empty.",
                  ERROR_INVALID_PARAMETER);
  }

  std::string text;
  if (!ReadWholeFile(infFile, text)) {
    return Refuse(ODBC_ERROR_INVALID_INF, std::string("The driver description file ") + infFile + " cannot be read.",
                  GetLastError());
  }
  std::vector<IniSection> sections = ParseIni(text);
  const IniSection* list = FindSection(sections, "ODBC Drivers");
  if (!list) {
    return Refuse(ODBC_ERROR_INVALID_INF, std::string(infFile) + " lists no ODBC drivers.", ERROR_INVALID_DATA);
  }
  const IniEntry* listed = list->Find(driver);
  const IniSection* keywords = listed ? FindSection(sections, listed->key) : nullptr;
  if (!keywords) {
    return Refuse(ODBC_ERROR_COMPONENT_NOT_FOUND,
                  std::string("The driver ") + driver + " is not described in " + infFile + ".", ERROR_INVALID_DATA);
  }
  if (!keywords->Find("Driver")) {
    return Refuse(ODBC_ERROR_INVALID_INF, std::string("The description of ") + driver + " names no driver library.",
                  ERROR_INVALID_DATA);
  }

  char system[MAX_PATH];
  UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) {
    return Refuse(ODBC_ERROR_GENERAL_ERR, "The system directory is not known.", GetLastError());
  }
  std::string directory(system, length);
  if (LONG rc = RegisterDriver(listed->key, *keywords, directory); rc != ERROR_SUCCESS) {
    return Refuse(ODBC_ERROR_REQUEST_FAILED,
                  std::string("The driver ") + driver + " cannot be registered (error " + std::to_string(rc) + ").",
                  static_cast<DWORD>(rc));
  }

  // The driver directory, cut to fit the buffer; *pathOut tells its whole length.
  size_t copy = directory.size() < pathMax ? directory.size() : pathMax - 1u;
  std::memcpy(path, directory.data(), copy);
  path[copy] = '\0';
  if (pathOut) *pathOut = static_cast<WORD>(directory.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

extern "C" SHORT WINAPI SQLInstallerError(WORD errorIndex, DWORD* errorCode, LPSTR message, WORD messageMax,
                                          WORD* messageLength) {
  using namespace qx7::product;
  if (errorIndex != 1 || lastError.code == 0) return SQL_NO_DATA;
  if (errorCode) *errorCode = lastError.code;
  const std::string& text = lastError.message;
  if (messageLength) *messageLength = static_cast<WORD>(text.size());
  if (!message || messageMax == 0) return SQL_SUCCESS_WITH_INFO;
  size_t copy = text.size() < messageMax ? text.size() : messageMax - 1u;
  std::memcpy(message, text.data(), copy);
  message[copy] = '\0';
  return copy == text.size() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

extern "C" BOOL WINAPI SQLRemoveDriver(LPCSTR driver, BOOL removeDataSources, LPDWORD usageCount) {
  using namespace qx7::product;
  (void)removeDataSources;  // this installer keeps no data sources
  lastError = {};
  if (!driver || !*driver) return Refuse(ODBC_ERROR_INVALID_NAME, "No driver was named.", ERROR_INVALID_PARAMETER);
  const std::string keyPath = std::string(kDriversKey) + "\\" + driver;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) {
    return Refuse(ODBC_ERROR_COMPONENT_NOT_FOUND, std::string("The driver ") + driver + " is not registered.",
                  ERROR_FILE_NOT_FOUND);
  }
  if (rc != ERROR_SUCCESS) {
    return Refuse(ODBC_ERROR_REQUEST_FAILED, std::string("The driver ") + driver + " cannot be opened.",
                  static_cast<DWORD>(rc));
  }
  // A driver without a count was registered once.
  DWORD count = 1, type = 0, size = sizeof count;
  if (RegQueryValueExA(key, "UsageCount", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof count)
    count = 1;
  count = count > 0 ? count - 1 : 0;
  if (count > 0) {
    rc = RegSetValueExA(key, "UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    RegCloseKey(key);
  } else {
    RegCloseKey(key);
    // The list entry goes first: a driver listed without its key is one no program can load,
    // a key without its list entry is merely unlisted.
    HKEY list = nullptr;
    rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverListKey, 0, KEY_SET_VALUE, &list);
    if (rc == ERROR_SUCCESS) {
      rc = RegDeleteValueA(list, driver);
      if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
      RegCloseKey(list);
    } else if (rc == ERROR_FILE_NOT_FOUND) {
      rc = ERROR_SUCCESS;
    }
    if (rc == ERROR_SUCCESS) rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str());
  }
  if (rc != ERROR_SUCCESS) {
    return Refuse(ODBC_ERROR_USAGE_UPDATE_FAILED,
                  std::string("The usage count of ") + driver + " cannot be lowered (error " + std::to_string(rc) + ").",
                  static_cast<DWORD>(rc));
  }
  if (usageCount) *usageCount = count;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
