#include "win32/kernel/restart_operations.h"

#include <cstring>

#include "image/text_util.h"
#include "win32/files.h"
#include "win32/files/file_system.h"
#include "win32/kernel/runtime.h"
#include "win32/registry/registry_internal.h"
#include "win32/registry.h"

namespace qx7::machine {

namespace {

constexpr char kNtPrefix[] = "\\??\\";

std::string WithoutNtPrefix(const std::string& name) {
  return name.rfind(kNtPrefix, 0) == 0 ? name.substr(std::strlen(kNtPrefix)) : name;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH] = "";
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string Code(DWORD e) { return "error " + std::to_string(e); }

// Deletes a file, or removes a directory, as the start of Windows does.
std::string DeleteAtStart(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "kept " + path + ": " + Code(GetLastError());
  BOOL done = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
  return done ? "deleted " + path : "kept " + path + ": " + Code(GetLastError());
}

std::string MoveAtStart(const std::string& from, const std::string& to, bool replace) {
  if (replace && GetFileAttributesA(to.c_str()) != INVALID_FILE_ATTRIBUTES) DeleteFileA(to.c_str());
  return MoveFileA(from.c_str(), to.c_str()) ? "moved " + from + " to " + to
                                             : "kept " + from + ": " + Code(GetLastError());
}

// One pending operation: file moved to newName (replacing what is there when replace is
// set), or deleted when newName is empty.
struct RestartOperation {
  std::string file;
  std::string newName;
  bool replace = false;
};

// The pairs of a PendingFileRenameOperations value; the list ends at its first empty name.
std::vector<RestartOperation> NtOperations(const std::string& data) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    names.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  std::vector<RestartOperation> operations;
  for (size_t i = 0; i + 1 < names.size(); i += 2) {
    if (names[i].empty()) break;
    RestartOperation op;
    op.file = WithoutNtPrefix(names[i]);
    op.newName = names[i + 1];
    op.replace = !op.newName.empty() && op.newName[0] == '!';
    if (op.replace) op.newName.erase(0, 1);
    op.newName = WithoutNtPrefix(op.newName);
    operations.push_back(op);
  }
  return operations;
}

// The NEW=OLD lines of WININIT.INI's [rename] section (NUL=OLD deletes OLD); a rename
// replaces the file there.
std::vector<RestartOperation> WininitOperations(const std::string& text) {
  std::vector<RestartOperation> operations;
  bool inRename = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      inRename = EqualsNoCase(line, "[rename]");
      continue;
    }
    size_t eq = line.find('=');
    if (!inRename || eq == std::string::npos) continue;
    std::string to = line.substr(0, eq);
    operations.push_back({line.substr(eq + 1), EqualsNoCase(to, "NUL") ? std::string() : to, true});
  }
  return operations;
}

std::string WininitPath() { return WindowsDirectory() + "\\WININIT.INI"; }

// WININIT.INI's text: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is none, or the error
// of its open or read.
DWORD ReadWininit(std::string& text) {
  text.clear();
  HANDLE file = CreateFileA(WininitPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : e;
  }
  char buffer[4096];
  DWORD got = 0;
  DWORD e = ERROR_SUCCESS;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      e = GetLastError();
      break;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  CloseHandle(file);
  return e;
}

std::string CarryOut(const RestartOperation& op) {
  return op.newName.empty() ? DeleteAtStart(op.file) : MoveAtStart(op.file, op.newName, op.replace);
}

std::vector<std::string> RunNtOperations() {
  std::vector<std::string> done;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return done;
  DWORD type = 0;
  std::string data;
  if (reg::QueryValue(key, kPendingRenamesValue, &type, &data) == ERROR_SUCCESS && type == REG_MULTI_SZ)
    for (const RestartOperation& op : NtOperations(data)) done.push_back(CarryOut(op));
  RegDeleteValueA(key, kPendingRenamesValue);
  RegCloseKey(key);
  return done;
}

std::vector<std::string> RunWininit() {
  std::vector<std::string> done;
  std::string text;
  // What could be read is carried out, as the start of Windows 95 does.
  DWORD e = ReadWininit(text);
  if (e != ERROR_SUCCESS && text.empty()) return done;
  for (const RestartOperation& op : WininitOperations(text)) done.push_back(CarryOut(op));
  DeleteFileA(WininitPath().c_str());
  return done;
}

// The pending operations of the machine's system; false when they cannot be read.
bool PendingOperations(std::vector<RestartOperation>& operations) {
  operations.clear();
  if (!IsWindowsNt(Machine::Current().config().os)) {
    std::string text;
    DWORD e = ReadWininit(text);
    if (e == ERROR_FILE_NOT_FOUND) return true;
    if (e != ERROR_SUCCESS) return false;
    operations = WininitOperations(text);
    return true;
  }
  HKEY key = nullptr;
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key);
  if (e == ERROR_FILE_NOT_FOUND) return true;
  if (e != ERROR_SUCCESS) return false;
  DWORD type = 0;
  std::string data;
  e = reg::QueryValue(key, kPendingRenamesValue, &type, &data);
  RegCloseKey(key);
  if (e == ERROR_FILE_NOT_FOUND) return true;
  if (e != ERROR_SUCCESS) return false;
  // A value of another type is no list: the start ignores it.
  if (type == REG_MULTI_SZ) operations = NtOperations(data);
  return true;
}

}  // namespace

DWORD QueueRestartOperation(const std::string& from, const std::string& to, bool replace) {
  if (!Machine::Current().config().administrator) return ERROR_ACCESS_DENIED;
  HKEY key = nullptr;
  LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (e != ERROR_SUCCESS) return static_cast<DWORD>(e);
  DWORD type = 0;
  std::string data;
  if (reg::QueryValue(key, kPendingRenamesValue, &type, &data) != ERROR_SUCCESS || type != REG_MULTI_SZ) data.clear();
  // Each name ends with a zero and the list with one more: drop that one, append the pair
  // (an empty new name is a zero alone), close the list again.
  if (!data.empty() && data.back() == '\0') data.pop_back();
  data += kNtPrefix + FullPath(from);
  data += '\0';
  if (!to.empty()) data += (replace ? "!" : "") + std::string(kNtPrefix) + FullPath(to);
  data += '\0';
  data += '\0';
  e = RegSetValueExA(key, kPendingRenamesValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size()));
  // Durable at once, as Windows keeps it: a start that comes before the program ends
  // still finds the operation.
  if (e == ERROR_SUCCESS) e = RegFlushKey(key);
  RegCloseKey(key);
  return static_cast<DWORD>(e);
}

bool PendingRestartFiles(std::vector<std::string>& files) {
  std::vector<RestartOperation> operations;
  if (!PendingOperations(operations)) return false;
  files.clear();
  for (const RestartOperation& op : operations) {
    files.push_back(op.file);
    if (!op.newName.empty()) files.push_back(op.newName);
  }
  return true;
}

std::vector<std::string> RunRestartOperations() {
  return IsWindowsNt(Machine::Current().config().os) ? RunNtOperations() : RunWininit();
}

}  // namespace qx7::machine
