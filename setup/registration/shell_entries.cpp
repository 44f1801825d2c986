#include "setup/registration/shell_entries.h"

#include <string>

#include "setup/base/dialog_runner.h"
#include "setup/registration/privileges.h"
#include "setup/registration/product_registry.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kWallData = "SOFTWARE\\WALLDATA";
constexpr char kKeyClass[] = "REG_SZ";
constexpr REGSAM kWriteAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;
constexpr const char* kPrograms[] = {"QX7CMD.EXE", "QX7DD.EXE", "QX7JOBS.EXE"};

void Report(SetupRun& run, const std::string& key, const std::string& subkey, const std::string& value,
            const char* operation, LONG code, const std::string& logName) {
  ReportRegistryFailure(run, key, subkey, value, operation, static_cast<int32_t>(code), true);
  LogRegistryFailure(run, operation, logName, static_cast<int32_t>(code));
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Key creation of this operation: a failed create is reported as "CREATE" when the last
// successful creation made a new key, else as "OPEN".
class Keys {
 public:
  LONG Create(HKEY root, const std::string& path, HKEY* key) {
    DWORD disposition = 0;
    LONG e = RegCreateKeyExA(root, path.c_str(), 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                             kWriteAccess, nullptr, key, &disposition);
    if (e == ERROR_SUCCESS) lastCreatedNew_ = disposition == REG_CREATED_NEW_KEY;
    return e;
  }
  const char* FailedWord() const { return lastCreatedNew_ ? "CREATE" : "OPEN"; }

 private:
  bool lastCreatedNew_ = false;
};

int RestoreOnNt(const std::string& dir) {
  if (int e = EnablePrivilege("SeRestorePrivilege"); e != 0) return e;
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWallData, 0, const_cast<char*>(kKeyClass), REG_OPTION_NON_VOLATILE,
                           KEY_QUERY_VALUE, nullptr, &key, &disposition);
  if (e != ERROR_SUCCESS) return static_cast<int>(e);
  RegCloseKey(key);
  // Opened again for the restore: the backup-restore option grants what the privilege allows.
  e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWallData, 0, const_cast<char*>(kKeyClass), REG_OPTION_BACKUP_RESTORE,
                      KEY_QUERY_VALUE, nullptr, &key, &disposition);
  if (e != ERROR_SUCCESS) return static_cast<int>(e);
  e = RegRestoreKeyA(key, (dir + "install\\wallnt").c_str(), 0);
  RegCloseKey(key);
  return static_cast<int>(e);
}

int ImportOn95(const std::string& dir) {
  std::string line = SnaImportCommandLine(dir);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &start, &process))
    return static_cast<int>(GetLastError());
  int result = 0;
  DWORD exitCode = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED ||
      !GetExitCodeProcess(process.hProcess, &exitCode))
    result = static_cast<int>(GetLastError());
  else
    result = static_cast<int>(exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace

std::string SnaImportCommandLine(const std::string& dir) {
  std::string file = dir + "install\\wall95";
  if (file.find(' ') != std::string::npos) file = "\"" + file + "\"";
  return "regedit.exe -s " + file;
}

int RestoreSnaRegistry(SetupRun& run) {
  return run.state.Windows95 ? ImportOn95(run.state.InstallDirectory) : RestoreOnNt(run.state.InstallDirectory);
}

int RegisterShellEntries(SetupRun& run) {
  const std::string& dir = run.state.InstallDirectory;
  int result = 0;
  Keys keys;
  HKEY key = nullptr;

  for (const char* program : kPrograms) {
    const std::string subkey = std::string("App Paths\\") + program;
    if (LONG e = keys.Create(HKEY_LOCAL_MACHINE, std::string(kCurrentVersion) + "\\" + subkey, &key);
        e != ERROR_SUCCESS) {
      Report(run, kCurrentVersion, subkey, " ", keys.FailedWord(), e, subkey);
      return static_cast<int>(e);
    }
    if (LONG e = SetText(key, "", dir + "BIN\\" + program); e != ERROR_SUCCESS) {
      result = kShellValueFailed;
      Report(run, kCurrentVersion, subkey, "Default", "SET VALUE", e, "Default");
    }
    if (LONG e = SetText(key, "Path", dir + "BIN"); e != ERROR_SUCCESS) {
      result = kShellValueFailed;
      Report(run, kCurrentVersion, subkey, "Path", "SET VALUE", e, "Path");
    }
    RegCloseKey(key);
  }

  const std::string uninstall = "Uninstall\\QX7";
  if (LONG e = keys.Create(HKEY_LOCAL_MACHINE, std::string(kCurrentVersion) + "\\" + uninstall, &key);
      e != ERROR_SUCCESS) {
    Report(run, kCurrentVersion, uninstall, " ", keys.FailedWord(), e, uninstall);
    return static_cast<int>(e);
  }
  if (LONG e = SetText(key, "DisplayName", LoadDialogStringOr(run, kUninstallDisplayNameId, kUninstallDisplayName, 260)); e != ERROR_SUCCESS) {
    result = kShellValueFailed;
    Report(run, kCurrentVersion, uninstall, "DisplayName", "SET VALUE", e, "DisplayName");
  }
  if (LONG e = SetText(key, "UninstallString", dir + "INSTALL\\uninstal.exe"); e != ERROR_SUCCESS) {
    result = kShellValueFailed;
    Report(run, kCurrentVersion, uninstall, "UninstallString", "SET VALUE", e, "UninstallString");
  }
  RegCloseKey(key);

  if (!(run.state.InstallMask & run.components[kRowSna].bit)) return result;

  if (int e = RestoreSnaRegistry(run); e != 0) {
    Report(run, kWallData, " ", " ", "CREATE", e, kWallData);
    return e;
  }
  const std::string configFile = dir + "SNA\\SYSTEM\\wdsna.cfg";
  if (LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kWallData) + "\\OFFICE").c_str(), 0, kWriteAccess, &key);
      e != ERROR_SUCCESS) {
    Report(run, kWallData, "\\OFFICE", " ", "OPEN", e, "\\OFFICE");
    return static_cast<int>(e);
  }
  if (LONG e = SetText(key, "SystemDir", dir + "SNA\\SYSTEM"); e != ERROR_SUCCESS) {
    Report(run, kWallData, "\\OFFICE", "SystemDir", "SET VALUE", e, "SystemDir");
    RegCloseKey(key);
    return static_cast<int>(e);
  }
  RegCloseKey(key);

  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (LONG e = keys.Create(root, kWallData, &key); e != ERROR_SUCCESS) {
      Report(run, kWallData, " ", " ", keys.FailedWord(), e, kWallData);
      return static_cast<int>(e);
    }
    if (LONG e = SetText(key, "ConfigFile", configFile); e != ERROR_SUCCESS) {
      result = kShellValueFailed;
      Report(run, kWallData, " ", "ConfigFile", "SET VALUE", e, "ConfigFile");
    }
    RegCloseKey(key);
  }
  return result;
}

}  // namespace qx7::setup
