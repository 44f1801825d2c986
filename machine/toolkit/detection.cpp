#include "toolkit/detection.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "toolkit/symbols.h"
#include "win32/kernel/runtime.h"
#include "win32/text/chars_internal.h"
#include "win32/win32.h"

using qx7::machine::ApiCall;

namespace {

bool IsDirectory(LPCSTR path) {
  DWORD a = GetFileAttributesA(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before the directory bit is
  // tested.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// After GetFileAttributesA gave INVALID_FILE_ATTRIBUTES: the error when the attributes could
// not be read, 0 when the path is simply not there.
DWORD LookFailed() {
  DWORD e = GetLastError();
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return 0;
    default:
      return e;
  }
}

using qx7::machine::AnsiCharLength;
using qx7::machine::EndsWithAnsiChar;

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (EndsWithAnsiChar(dir, '\\') || EndsWithAnsiChar(dir, '/')) return dir + name;
  return dir + "\\" + name;
}

bool ValidFullPath(LPCSTR path, bool allowTrailingSlash) {
  if (!path) return false;
  std::string p = path;
  if (p.size() < 3 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':' || p[2] != '\\') return false;
  if (p.size() >= MAX_PATH) return false;
  size_t start = 3;
  if (p.size() == 3) return true;
  // The walk goes by characters: the second byte of a double-byte character is neither a
  // separator nor a bad character.
  if (EndsWithAnsiChar(p, '\\')) {
    if (!allowTrailingSlash) return false;
    p.pop_back();
  }
  for (const std::string& part : qx7::machine::SplitAnsiPath(std::string_view(p).substr(start), '\\')) {
    if (part.empty() || part == "." || part == "..") return false;
    for (size_t i = 0; i < part.size(); i += AnsiCharLength(part, i)) {
      unsigned char c = static_cast<unsigned char>(part[i]);
      if (AnsiCharLength(part, i) == 1 &&
          (c < 32 || std::string("<>:\"/|?*").find(static_cast<char>(c)) != std::string::npos))
        return false;
    }
    if (EndsWithAnsiChar(part, ' ') || EndsWithAnsiChar(part, '.')) return false;
  }
  return true;
}

// A file made only to see that it can be made. It goes with its handle (delete on close), so
// no failed close or delete can leave it where a later step or run finds it: a close that
// fails is tried once more, and a handle still open goes, with the file, when the process
// ends.
HANDLE CreateProbe(LPCSTR path) {
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
}

void CloseProbe(HANDLE h) {
  if (!CloseHandle(h)) CloseHandle(h);
}

}  // namespace

extern "C" {

BOOL WINAPI FDirExists(LPCSTR path) {
  ApiCall call("FDirExists", {{"path", path}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!path || !*path) return call.Succeed(FALSE);
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) {
    if (DWORD e = LookFailed()) return call.Fail(FALSE, e);
    return call.Succeed(FALSE);
  }
  return call.Succeed((a & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE);
}

BOOL WINAPI FIsDirWritable(LPCSTR dir) {
  ApiCall call("FIsDirWritable", {{"path", dir}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!dir || !*dir || !IsDirectory(dir)) return call.Succeed(FALSE);
  // A probe name that no product file uses; tried a few times in case one exists. One that
  // exists is an earlier probe's, left by a process that was killed before it closed it: it
  // is deleted and its name used (a probe still open refuses the delete, and the next name
  // is tried).
  for (int i = 0; i < 100; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "~QX7W%03d.TMP", i);
    std::string probe = JoinPath(dir, name);
    HANDLE h = CreateProbe(probe.c_str());
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileA(probe.c_str()))
      h = CreateProbe(probe.c_str());
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return call.Succeed(FALSE);
    }
    CloseProbe(h);
    return call.Succeed(TRUE);
  }
  return call.Succeed(FALSE);
}

BOOL WINAPI FIsFileWritable(LPCSTR file) {
  ApiCall call("FIsFileWritable", {{"path", file}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!file || !*file) return call.Succeed(FALSE);
  DWORD a = GetFileAttributesA(file);
  if (a != INVALID_FILE_ATTRIBUTES) {
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return call.Succeed(FALSE);
    HANDLE h = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return call.Succeed(FALSE);
    CloseHandle(h);
    return call.Succeed(TRUE);
  }
  HANDLE h = CreateProbe(file);
  if (h == INVALID_HANDLE_VALUE) return call.Succeed(FALSE);
  CloseProbe(h);
  return call.Succeed(TRUE);
}

BOOL WINAPI FDoesFileExist(LPCSTR file, INT mode) {
  ApiCall call("FDoesFileExist", {{"path", file}, {"mode", mode}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!file || !*file) return call.Succeed(FALSE);
  DWORD a = GetFileAttributesA(file);
  if (a == INVALID_FILE_ATTRIBUTES) {
    if (DWORD e = LookFailed()) return call.Fail(FALSE, e);
    return call.Succeed(FALSE);
  }
  if (a & FILE_ATTRIBUTE_DIRECTORY) return call.Succeed(FALSE);
  DWORD access = ((mode & 1) ? GENERIC_READ : 0) | ((mode & 2) ? GENERIC_WRITE : 0);
  if (access) {
    HANDLE h = CreateFileA(file, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return call.Succeed(FALSE);
    CloseHandle(h);
  }
  return call.Succeed(TRUE);
}

BOOL WINAPI FValidPath(LPCSTR path) {
  ApiCall call("FValidPath", {{"path", path}});
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(ValidFullPath(path, false) ? TRUE : FALSE);
}

BOOL WINAPI FValidDir(LPCSTR dir) {
  ApiCall call("FValidDir", {{"path", dir}});
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(ValidFullPath(dir, true) ? TRUE : FALSE);
}

BOOL WINAPI FCreateDir(LPCSTR dir, INT option) {
  ApiCall call("FCreateDir", {{"path", dir}, {"option", option}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!ValidFullPath(dir, true)) return call.Fail(FALSE, ERROR_INVALID_NAME);
  std::string path = dir;
  if (path.size() > 3 && EndsWithAnsiChar(path, '\\')) path.pop_back();
  // Create each missing level from the root down, at one-byte backslashes only.
  for (size_t i = 3; i <= path.size(); i += i == path.size() ? 1 : AnsiCharLength(path, i)) {
    if (i != path.size() && path[i] != '\\') continue;
    std::string level = path.substr(0, i);
    if (IsDirectory(level.c_str())) continue;
    if (!CreateDirectoryA(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return call.Fail(FALSE, GetLastError());
  }
  return call.Succeed(IsDirectory(path.c_str()) ? TRUE : FALSE);
}

BOOL WINAPI FGetLocalHardDrivesList(LPCSTR symbol) {
  ApiCall call("FGetLocalHardDrivesList", {{"symbol", symbol}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!symbol || !*symbol) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // Starts the list afresh, so letters from an earlier call do not remain.
  FRemoveSymbol(symbol);
  DWORD drives = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A:, bit 2 for C:.
    if (!(drives & (1u << i))) continue;
    char root[4] = {static_cast<char>('A' + i), ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_FIXED) continue;
    char letter[2] = {root[0], 0};
    if (!FAddListItem(symbol, letter)) return call.Fail(FALSE);
  }
  return call.Succeed(TRUE);
}

LONG WINAPI LcbFreeDrive(INT drive) {
  ApiCall call("LcbFreeDrive", {{"drive", drive}});
  if (call.faulted()) return call.Fail(static_cast<LONG>(-1));
  if (drive < 1 || drive > 26) return call.Fail(static_cast<LONG>(-1), ERROR_INVALID_DRIVE);
  char root[4] = {static_cast<char>('A' + drive - 1), ':', '\\', 0};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, nullptr))
    return call.Fail(static_cast<LONG>(-1), GetLastError());
  unsigned long long bytes =
      static_cast<unsigned long long>(sectorsPerCluster) * bytesPerSector * freeClusters;
  return call.Succeed(static_cast<LONG>(bytes > 0x7FFFFFFFull ? 0x7FFFFFFFull : bytes));
}

}
