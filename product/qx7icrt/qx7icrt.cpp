// QX7ICRT.EXE NAME: creates the instance NAME of the product installed in the directory the
// environment variable QX7PATH names. An instance is a folder QX7PATH\NAME holding the
// instance file INSTANCE.INI, and its entry HKLM\SOFTWARE\ZOR\QX7\Instances\NAME; both are
// described in docs/product-programs.md. The name is kept in upper case.
//
// Exit codes: 0 created; ERROR_INVALID_PARAMETER (87) no name or more than one word;
// ERROR_INVALID_NAME (123) a name that breaks the naming rules; ERROR_ENVVAR_NOT_FOUND (203)
// QX7PATH unset or empty; ERROR_FILENAME_EXCED_RANGE (206) QX7PATH or the instance's paths
// too long; ERROR_PATH_NOT_FOUND (3) QX7PATH names no directory; ERROR_ALREADY_EXISTS (183)
// the folder or the registry entry of the instance exists already; any other code is that of
// the file or registry call that failed, after what was made is taken away again.
#include <string>
#include <vector>

#include "common/product_files.h"
#include "win32/win32.h"

namespace {

using namespace qx7::product;

// What was made so far, taken away again unless the creation completes.
class Creation {
 public:
  Creation(std::string folder, std::string file, std::string entry)
      : folder_(std::move(folder)), file_(std::move(file)), entry_(std::move(entry)) {}
  ~Creation() {
    if (done_) return;
    if (entryMade_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, entry_.c_str());
    if (fileMade_) DeleteFileA(file_.c_str());
    if (folderMade_) RemoveDirectoryA(folder_.c_str());
  }
  Creation(const Creation&) = delete;
  Creation& operator=(const Creation&) = delete;

  DWORD Run(const std::string& name, const std::string& productDir) {
    if (!CreateDirectoryA(folder_.c_str(), nullptr)) return GetLastError();
    folderMade_ = true;
    std::string className;
    if (!SystemConfigurationClass(productDir, className)) className = kDefaultClass;
    IniText text("; QX7 instance: made by QX7ICRT.EXE, brought to a new level by QX7MIGWW.EXE\r\n");
    text.Set("Instance", "Name", name);
    text.Set("Instance", "Path", folder_);
    text.Set("Instance", "Level", kProductLevel);
    text.Set("Instance", "Class", className);
    DWORD error = WriteNewTextFile(file_, text.Text());
    if (error != ERROR_SUCCESS) return error;
    fileMade_ = true;

    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, entry_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    // Another process may have registered the name since it was checked: leave its entry.
    if (disposition != REG_CREATED_NEW_KEY) {
      RegCloseKey(key);
      return ERROR_ALREADY_EXISTS;
    }
    entryMade_ = true;
    rc = SetStringValue(key, "Path", folder_);
    if (rc == ERROR_SUCCESS) rc = SetStringValue(key, "Level", kProductLevel);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    done_ = true;
    return ERROR_SUCCESS;
  }

 private:
  std::string folder_, file_, entry_;
  bool folderMade_ = false, fileMade_ = false, entryMade_ = false, done_ = false;
};

DWORD CreateInstance(const std::vector<std::string>& words) {
  if (words.size() != 1) return ERROR_INVALID_PARAMETER;
  if (!ValidInstanceName(words[0])) return ERROR_INVALID_NAME;
  const std::string name = UpperAscii(words[0]);

  char productDir[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("QX7PATH", productDir, sizeof productDir);
  if (length == 0) return ERROR_ENVVAR_NOT_FOUND;
  if (length >= sizeof productDir) return ERROR_FILENAME_EXCED_RANGE;
  std::string dir(productDir, length);
  DropTrailingBackslash(dir);
  if (!DirectoryExists(dir)) return ERROR_PATH_NOT_FOUND;

  const std::string folder = JoinPath(dir, name);
  const std::string file = JoinPath(folder, kInstanceFileName);
  if (file.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  const std::string entry = JoinPath(kInstancesKey, name);
  if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return ERROR_ALREADY_EXISTS;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
    return ERROR_ALREADY_EXISTS;
  }
  Creation creation(folder, file, entry);
  return creation.Run(name, dir);
}

}  // namespace

int ProgramMain(const char* commandLine) {
  ExitProcess(CreateInstance(CommandWords(commandLine)));
}
