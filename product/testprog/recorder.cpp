// recorder.exe: a stand-in for a product program in the setup's tests. Installed under any
// name (BIN\QX7ICRT.EXE ...), it records each start under HKLM\SOFTWARE\ZOR\Recorder\NAME,
// NAME being its own file name in upper case:
//   "CommandLine", "Directory", "QX7PATH"   the last start's command line, current directory
//                                          and QX7PATH ("(unset)" when it has none)
//   "History"                              every start's command line, each ended by "|"
// It then deletes the HKLM key named by that key's REG_SZ "Delete" when there is one (a
// program that drops a key of its own), and exits with its REG_DWORD "Exit", 0 without.
#include <string>

#include "win32/win32.h"

namespace {

constexpr const char* kRoot = "SOFTWARE\\ZOR\\Recorder\\";

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string Text(HKEY key, const char* name) {
  char buffer[1024] = "";
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return "";
  return buffer;
}

void SetText(HKEY key, const char* name, const std::string& text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
}

}  // namespace

int ProgramMain(const char* commandLine) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name = path;
  name = Upper(name.substr(name.find_last_of('\\') + 1));
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kRoot + name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, &disposition);
  if (rc != ERROR_SUCCESS) return static_cast<int>(rc);
  char directory[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof directory, directory);
  char productPath[MAX_PATH] = "";
  DWORD n = GetEnvironmentVariableA("QX7PATH", productPath, sizeof productPath);
  SetText(key, "CommandLine", commandLine);
  SetText(key, "Directory", directory);
  SetText(key, "QX7PATH", n ? productPath : "(unset)");
  SetText(key, "History", Text(key, "History") + commandLine + "|");
  std::string drop = Text(key, "Delete");
  if (!drop.empty()) RegDeleteKeyA(HKEY_LOCAL_MACHINE, drop.c_str());
  DWORD exitCode = 0, size = sizeof exitCode, type = 0;
  if (RegQueryValueExA(key, "Exit", nullptr, &type, reinterpret_cast<BYTE*>(&exitCode), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    exitCode = 0;
  RegCloseKey(key);
  return static_cast<int>(exitCode);
}
