// Directory calls, path names (short and full), the current directory per drive, and the
// Windows, system and temporary directories.
#include <sys/stat.h>

#include <cstring>

#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/kernel/environment.h"
#include "win32/files/file_system.h"
#include "win32/files.h"

using namespace qx7::machine;

namespace {

// A string_view can't be built from a null pointer, so null becomes an empty path and the path
// functions decide which error it gives.
std::string_view PathArg(LPCSTR path) { return path ? std::string_view(path) : std::string_view(); }

bool EndsWithSeparator(std::string_view s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// The short form of path, component by component, keeping its shape (relative stays
// relative, "." and ".." stay). Every named component must exist.
DWORD ShortPathOf(std::string_view input, std::string& out) {
  // Works on a copy with one kind of separator, so the steps below need to look for backslashes
  // only.
  std::string text(input);
  for (char& c : text)
    if (c == '/') c = '\\';
  std::string prefix;
  size_t pos = 0;
  // The drive is copied as written, so "c:/program files/" gives a result starting with "c:\". In
  // "C:x" no backslash follows the colon, and the path stays relative to the drive's current
  // directory.
  if (text.size() >= 2 && text[1] == ':') {
    prefix = text.substr(0, 2);
    pos = 2;
  }
  if (pos < text.size() && text[pos] == '\\') {
    prefix += '\\';
    ++pos;
  }
  // Dropping empty parts folds doubled separators into one and removes a trailing one, which is
  // put back at the end.
  std::vector<std::string> parts;
  for (auto& p : Split(std::string_view(text).substr(pos), '\\'))
    if (!p.empty()) parts.push_back(p);
  // result collects the short names while probe grows with the names as they were given; probe is
  // what gets resolved at each step.
  std::string result = prefix, probe = prefix;
  ResolvedPath r;
  // The starting point is checked by itself so that a missing drive gives ERROR_PATH_NOT_FOUND,
  // while a missing component further down gives ERROR_FILE_NOT_FOUND. A relative path without a
  // drive starts from ".".
  DWORD e = ResolvePath(probe.empty() ? "." : probe, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return ERROR_PATH_NOT_FOUND;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    probe += part;
    if (part == "." || part == "..") {
      result += part;
    } else {
      e = ResolvePath(probe, r);
      if (e != ERROR_SUCCESS) return e;
      if (!r.exists) return ERROR_FILE_NOT_FOUND;
      // A root has no last part, so parts.back() below would have nothing to return; the component
      // is kept as given.
      if (r.path.IsRoot()) {
        result += part;
      } else {
        // The lookup uses the resolved name and the host folder that holds it, not the caller's
        // spelling, so "PROGRA~1" as input works as well as "Program Files".
        std::string folder = r.host.substr(0, r.host.find_last_of('/'));
        result += ShortNameOf(folder, r.path.parts.back());
      }
    }
    if (i + 1 < parts.size()) {
      result += '\\';
      probe += '\\';
    }
  }
  // Without the check for parts, "C:\" would get a second backslash, as its own is already in the
  // prefix.
  if (EndsWithSeparator(text) && !parts.empty()) result += '\\';
  out = result;
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

// The security attributes have no effect here. The code returned by CreateDirectoryPath becomes
// the caller's last error.
BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security) {
  ApiCall call("CreateDirectoryA", {{"path", pathName}});
  (void)security;
  if (call.faulted()) return call.Fail(FALSE);
  DWORD e = CreateDirectoryPath(PathArg(pathName));
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

BOOL WINAPI RemoveDirectoryA(LPCSTR pathName) {
  ApiCall call("RemoveDirectoryA", {{"path", pathName}});
  if (call.faulted()) return call.Fail(FALSE);
  DWORD e = RemoveDirectoryPath(PathArg(pathName));
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD bufferSize) {
  ApiCall call("GetShortPathNameA", {{"path", longPath}, {"size", bufferSize}});
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!longPath) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
  // ShortPathOf would resolve an empty path as "." and succeed with an empty string, so it has to
  // be refused here.
  if (!*longPath) return call.Fail(DWORD{0}, ERROR_FILE_NOT_FOUND);
  std::string out;
  DWORD e = ShortPathOf(longPath, out);
  if (e != ERROR_SUCCESS) return call.Fail(DWORD{0}, e);
  // The result is the length without the zero when the text fits, otherwise the size needed with
  // it. "C:\PROGRA~1" has 11 characters: a buffer of 12 gives 11, a buffer of 11 gives 12.
  return call.Succeed(CopyOutString(out, shortPath, bufferSize));
}

DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferSize, LPSTR buffer, LPSTR* filePart) {
  ApiCall call("GetFullPathNameA", {{"path", fileName}, {"size", bufferSize}});
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!fileName) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
  WinPath abs;
  // The path is worked out as text and need not exist, which is why wildcards are allowed: "*.txt"
  // is a valid name to complete.
  DWORD e = MakeAbsolute(fileName, abs, PathFlags::kAllowWildcards);
  if (e != ERROR_SUCCESS) return call.Fail(DWORD{0}, e);
  std::string text = abs.Text();
  // The absolute text loses a trailing separator, so it is added again, except for a root, which
  // ends in one already.
  bool trailing = EndsWithSeparator(fileName) && !abs.IsRoot();
  if (trailing) text += '\\';
  DWORD n = CopyOutString(text, buffer, bufferSize);
  // n is below bufferSize only when the text was copied; with a buffer that is too small, filePart
  // is left alone. The pointer leads into the caller's buffer: in "E:\Work\a.txt" the last
  // backslash is at index 7, so the file part starts at 8.
  if (n < bufferSize && filePart) {
    *filePart = (trailing || abs.IsRoot()) ? nullptr : buffer + text.find_last_of('\\') + 1;
  }
  return call.Succeed(n);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferSize, LPSTR buffer) {
  ApiCall call("GetCurrentDirectoryA", {{"size", bufferSize}});
  if (call.faulted()) return call.Fail(DWORD{0});
  return call.Succeed(CopyOutString(CurrentDirectory().Text(), buffer, bufferSize));
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName) {
  ApiCall call("SetCurrentDirectoryA", {{"path", pathName}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!pathName) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  DWORD e = SetCurrentDirectoryPath(pathName);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  ApiCall call("GetWindowsDirectoryA", {{"size", size}});
  if (call.faulted()) return call.Fail(UINT{0});
  return call.Succeed(static_cast<UINT>(CopyOutString(WindowsDirectory(), buffer, size)));
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
  ApiCall call("GetSystemDirectoryA", {{"size", size}});
  if (call.faulted()) return call.Fail(UINT{0});
  return call.Succeed(static_cast<UINT>(CopyOutString(SystemDirectory(), buffer, size)));
}

DWORD WINAPI GetTempPathA(DWORD bufferSize, LPSTR buffer) {
  ApiCall call("GetTempPathA", {{"size", bufferSize}});
  if (call.faulted()) return call.Fail(DWORD{0});
  std::string dir;
  // TMP comes before TEMP, and a variable that is set but empty counts as not set.
  for (const char* name : {"TMP", "TEMP"}) {
    auto value = GetEnvironmentValue(name);
    if (value && !value->empty()) {
      WinPath abs;
      // A value that can't be made absolute is passed on as it stands. Whether the folder exists
      // isn't checked.
      dir = MakeAbsolute(*value, abs) == ERROR_SUCCESS ? abs.Text() : *value;
      break;
    }
  }
  if (dir.empty()) dir = WindowsDirectory() + "\\TEMP";
  // The result ends in one separator whatever the variable held: "c:\tmp\" is first made absolute
  // as "C:\tmp", then becomes "C:\tmp\".
  if (!EndsWithSeparator(dir)) dir += '\\';
  return call.Succeed(CopyOutString(dir, buffer, bufferSize));
}

}  // extern "C"
