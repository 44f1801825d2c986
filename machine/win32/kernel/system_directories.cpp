// The Windows and system directories, read from the registry as Windows itself keeps them.
#include <string>
#include "win32/files/file_system.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

std::string WindowsDirectory() {
  bool nt = IsWindowsNt(Machine::Current().config().os);
  // SystemRoot of the registry; an image without hives stands on the system's default.
  auto root = reg::GetString(HKEY_LOCAL_MACHINE,
                             nt ? "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                                : "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                             "SystemRoot");
  std::string dir = root && !root->empty() ? *root : (nt ? "C:\\WINNT" : "C:\\WINDOWS");
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

std::string SystemDirectory() {
  return WindowsDirectory() + (IsWindowsNt(Machine::Current().config().os) ? "\\system32" : "\\SYSTEM");
}

}  // namespace qx7::machine
