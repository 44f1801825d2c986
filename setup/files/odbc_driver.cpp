#include "setup/files/odbc_driver.h"

#include <cstring>
#include <string>

#include "product/odbc_installer.h"
#include "setup/base/messages.h"
#include "toolkit/detection.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kInstallerNotLoadedMessage = 0x40000110;
constexpr uint32_t kDriverNotRegisteredMessage = 0x40000111;
constexpr uint32_t kDriverFileNotMovedMessage = 0x40000041;
constexpr const char* kDriverName = "ZOR QX7 ODBC DRIVER";
constexpr const char* kDriverFiles[] = {"qx7cli.dll", "qx7odbc.dll"};

void Report(SetupRun& run, uint32_t number, DWORD code) {
  std::string text = std::to_string(code);
  ReportMessage(run, number, text.c_str(), nullptr, false);
}

// The directory of the driver as ODBC has it registered: the folder of its "Driver" value.
// Empty when the driver is not registered (or its registration names no folder).
std::string RegisteredDriverDirectory() {
  const std::string path = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kDriverName;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "";
  char driver[260] = "";
  DWORD type = 0, size = sizeof driver - 1;
  LONG e = RegQueryValueExA(key, "Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS || type != REG_SZ) return "";
  std::string file(driver, strnlen(driver, sizeof driver - 1));
  size_t slash = file.find_last_of('\\');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

}  // namespace

DWORD InstallODBCDriver(SetupRun& run) {
  const InstallState& s = run.state;
  char remembered[260] = "";
  GetCurrentDirectoryA(sizeof remembered, remembered);
  std::string bin = s.InstallDirectory + "bin";
  SetCurrentDirectoryA(bin.c_str());

  DWORD result = 0;
  std::string library = s.InstallDirectory + "BIN\\odbccp32.dll";
  HMODULE installer = LoadLibraryA(library.c_str());
  if (!installer) {
    result = GetLastError();
    Report(run, kInstallerNotLoadedMessage, result);
    Report(run, kDriverNotRegisteredMessage, result);
  } else {
    auto install = reinterpret_cast<SQLInstallDriverProc>(
        reinterpret_cast<void*>(GetProcAddress(installer, "SQLInstallDriver")));
    char driverDirectory[260] = "";
    WORD length = 0;
    std::string inf = s.InstallDirectory + "BIN\\odbc.inf";
    // The product holds one use of its driver: a driver registered while an earlier run
    // installed the ODBC component (its file list says so) is not counted again, and its
    // files go where that registration has them. The list reaches the disk before the
    // registration is committed, so a run killed between the two registers again.
    const std::string list = s.InstallDirectory + run.components[kRowOdbc].fileList;
    bool listed = FValidPath(list.c_str()) && FDoesFileExist(list.c_str(), 0);
    std::string registered = listed ? RegisteredDriverDirectory() : "";
    bool counted = !registered.empty() && registered.size() < sizeof driverDirectory;
    if (counted) {
      std::memcpy(driverDirectory, registered.c_str(), registered.size() + 1);
    } else if (!install) {
      result = GetLastError();
      Report(run, kDriverNotRegisteredMessage, result);
    } else if (!install(inf.c_str(), kDriverName, driverDirectory, sizeof driverDirectory, &length)) {
      result = GetLastError();
      Report(run, kDriverNotRegisteredMessage, result);
    }
    if (result == 0) {
      std::string target = driverDirectory;
      if (target.empty() || target.back() != '\\') target += '\\';
      for (const char* name : kDriverFiles) {
        std::string from = s.InstallDirectory + "BIN\\" + name;
        std::string to = target + name;
        if (CopyFileA(from.c_str(), to.c_str(), FALSE)) {
          DeleteFileA(from.c_str());
        } else {
          ReportMessage(run, kDriverFileNotMovedMessage, name, nullptr, false);
        }
      }
      if (s.WindowsNT350) {
        std::string from = s.InstallDirectory + "MISC\\qx7odbc.350";
        std::string to = target + "qx7odbc.dll";
        if (!CopyFileA(from.c_str(), to.c_str(), FALSE))
          ReportMessage(run, kDriverFileNotMovedMessage, "qx7odbc.dll", nullptr, false);
      }
    }
    FreeLibrary(installer);
  }
  SetCurrentDirectoryA(remembered);
  return result;
}

}  // namespace qx7::setup
