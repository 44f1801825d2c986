#include "setup/registration/old_product_key.h"

#include <vector>

#include "setup/base/registry_binding.h"
#include "setup/registration/privileges.h"
#include "setup/registration/product_registry.h"
#include "toolkit/dialogs.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr const char* kMakerKey = "SOFTWARE\\ZOR";
constexpr const char* kNewProductKey = "SOFTWARE\\ZOR\\QX7";
constexpr char kKeyClass[] = "REG_SZ";
constexpr REGSAM kNewKeyAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | READ_CONTROL;
constexpr int kDeleteFailed = 104;

void Report(SetupRun& run, const char* operation, LONG code, bool goOn) {
  ReportRegistryFailure(run, "SOFTWARE", "ZOR", " ", operation, static_cast<int32_t>(code), goOn);
  LogRegistryFailure(run, operation, "ZOR", static_cast<int32_t>(code));
}

// Tells the toolkit's error handler that the deletion stopped; its answer is not used.
int DeleteFailed(const char* where) {
  EercErrorHandler(kDeleteFailed, TRUE, where, "", "");
  return 0;
}

bool FileExists(const std::string& name) { return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int DeleteAllSubKeys(SetupRun& run, HKEY parent, const std::string& path) {
  const RegistryFunctions& f = BoundRegistryFunctions(run);
  // Without the entry points bound at start nothing can be opened.
  if (!f.openKeyEx || !f.queryInfoKey || !f.enumKey || !f.closeKey || !f.deleteKey)
    return DeleteFailed("DeleteAllSubKeys:open");
  HKEY key = nullptr;
  if (f.openKeyEx(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return DeleteFailed("DeleteAllSubKeys:open");
  char keyClass[128] = "";
  DWORD classSize = sizeof keyClass;
  DWORD subKeys = 0, longest = 0;
  if (f.queryInfoKey(key, keyClass, &classSize, nullptr, &subKeys, &longest, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr) != ERROR_SUCCESS) {
    f.closeKey(key);
    return 0;
  }
  if (subKeys == 0) {
    f.closeKey(key);
    f.deleteKey(parent, path.c_str());
    return 1;
  }
  std::vector<char> name(longest + 1, '\0');
  // The last subkey first, so that a deletion does not shift the indexes still to come.
  for (DWORD index = subKeys; index-- > 0;) {
    LONG e = f.enumKey(key, index, name.data(), static_cast<DWORD>(name.size()));
    if (e == ERROR_SUCCESS) {
      if (DeleteAllSubKeys(run, parent, path + "\\" + name.data()) == 0) {
        f.closeKey(key);
        return 0;
      }
    } else if (e != ERROR_NO_MORE_ITEMS) {
      f.closeKey(key);
      return DeleteFailed("DeleteAllSubKeys:enum");
    }
  }
  f.closeKey(key);
  f.deleteKey(parent, path.c_str());
  return 1;
}

int RemoveOldProductKey(SetupRun& run, const std::string& subkey) {
  HKEY maker = nullptr;
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_ALL_ACCESS, &maker);
  if (e != ERROR_SUCCESS) {
    Report(run, "OPEN", e, false);
    return static_cast<int>(e);
  }
  DeleteAllSubKeys(run, maker, subkey);
  char keyClass[260] = "";
  DWORD classSize = sizeof keyClass;
  DWORD subKeys = 0;
  e = RegQueryInfoKeyA(maker, keyClass, &classSize, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
  if (e != ERROR_SUCCESS) {
    Report(run, "QUERY VALUE", e, true);
    RegCloseKey(maker);
    return static_cast<int>(e);
  }
  RegCloseKey(maker);
  if (subKeys != 0) return 0;
  e = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kMakerKey);
  if (e != ERROR_SUCCESS) Report(run, "DELETE SUBKEY", e, true);
  return 0;
}

void MigrateOldProductKey(SetupRun& run, const std::string& saveFile) {
  HKEY old = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOldProductKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &old) != ERROR_SUCCESS)
    return;  // nothing to migrate
  EnablePrivilege("SeBackupPrivilege");
  // A save file left by an earlier run is older than the tree still in the registry; the
  // save would refuse to overwrite it, and restoring it would bring back stale data.
  if (FileExists(saveFile)) DeleteFileA(saveFile.c_str());
  LONG saved = RegSaveKeyA(old, saveFile.c_str(), nullptr);
  RegCloseKey(old);
  if (saved != ERROR_SUCCESS) return;  // the older tree stays where it is

  HKEY product = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kNewProductKey, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                      kNewKeyAccess, nullptr, &product, &disposition) != ERROR_SUCCESS)
    return;
  EnablePrivilege("SeRestorePrivilege");
  LONG restored = RegRestoreKeyA(product, saveFile.c_str(), 0);
  if (restored == ERROR_SUCCESS) DeleteFileA(saveFile.c_str());
  RegCloseKey(product);
  // After a failed restore the save file and the older key hold the only copies of the tree.
  if (restored != ERROR_SUCCESS) return;
  RemoveOldProductKey(run, kOldProductSubkey);
}

}  // namespace qx7::setup
