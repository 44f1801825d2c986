// setup.exe of the World Wide Web Connection: the web component's own setup, which runs
// unattended only. Its command line is
//   setup.exe -S          (also /S, -s, /s)
// It reads setup.iss in its own folder, creates every directory the file's szPath lines
// name (the first is the web root), and when all exist writes done.out in the web root.
// Exit codes (docs/product-libraries.md): 0 done; ERROR_INVALID_PARAMETER without -S or
// with another argument; ERROR_FILE_NOT_FOUND without setup.iss; ERROR_INVALID_DATA when
// setup.iss names no directory or one that is not a full path; otherwise the system error
// of the directory or file that could not be made.
#include <string>
#include <vector>

#include "common/product_text.h"
#include "win32/win32.h"
#include "common/product_files.h"

namespace qx7::product {
namespace {

constexpr const char* kAnswerFile = "setup.iss";
constexpr const char* kCompletionFile = "done.out";

// The directories of the answer file: every szPath value in the order of the file, its
// trailing backslashes dropped (a drive root keeps its own).
std::vector<std::string> WebDirectories(const std::string& text) {
  std::vector<std::string> directories;
  for (const IniSection& section : ParseIni(text)) {
    for (const IniEntry& entry : section.entries) {
      if (!SameName(entry.key, "szPath")) continue;
      std::string path = entry.value;
      while (path.size() > 3 && path.back() == '\\') path.pop_back();
      directories.push_back(path);
    }
  }
  return directories;
}

// A full path of a drive: "X:\" and more. Relative paths would depend on where the setup
// happened to be started.
bool IsFullPath(const std::string& path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates path and the folders above it that are missing. ERROR_SUCCESS or the error of the
// step that failed (ERROR_ALREADY_EXISTS for a file in the way).
DWORD CreateDirectories(const std::string& path) {
  if (IsDirectory(path)) return ERROR_SUCCESS;
  std::string parent = FolderOf(path);
  if (parent.size() > 3 && parent != path) {
    if (DWORD rc = CreateDirectories(parent); rc != ERROR_SUCCESS) return rc;
  }
  if (CreateDirectoryA(path.c_str(), nullptr)) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS && IsDirectory(path) ? ERROR_SUCCESS : error;
}

bool WriteCompletion(const std::string& path, const std::vector<std::string>& directories) {
  std::string text = "rc = NO_ERRORS\r\n";
  for (const std::string& directory : directories) text += "dir = " + directory + "\r\n";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) {
    DeleteFileA(path.c_str());
    SetLastError(error);
  }
  return ok != FALSE;
}

// The exit code of a failed call: its last error, never 0.
int Failure(DWORD error) { return static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE); }

}  // namespace
}  // namespace qx7::product

int ProgramMain(const char* commandLine) {
  using namespace qx7::product;
  std::vector<std::string> args = CommandWords(commandLine);
  if (args.size() != 1 || !(SameName(args[0], "-S") || SameName(args[0], "/S"))) {
    return static_cast<int>(ERROR_INVALID_PARAMETER);
  }

  char program[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return static_cast<int>(ERROR_FILENAME_EXCED_RANGE);
  std::string text;
  if (!ReadWholeFile(JoinPath(FolderOf(std::string(program, length)), kAnswerFile), text)) {
    return Failure(GetLastError());
  }
  std::vector<std::string> directories = WebDirectories(text);
  if (directories.empty() || !IsFullPath(directories[0])) return static_cast<int>(ERROR_INVALID_DATA);
  // A completion file left from an earlier run must not tell of this one, whatever follows.
  std::string completion = JoinPath(directories[0], kCompletionFile);
  DeleteFileA(completion.c_str());
  for (const std::string& directory : directories)
    if (!IsFullPath(directory)) return static_cast<int>(ERROR_INVALID_DATA);
  for (const std::string& directory : directories) {
    if (DWORD rc = CreateDirectories(directory); rc != ERROR_SUCCESS) return Failure(rc);
  }
  if (!WriteCompletion(completion, directories)) return Failure(GetLastError());
  return 0;
}
