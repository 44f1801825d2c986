/*
 * Keeps one log handle in the shared toolkit state and writes text to it. Opening closes the
 * previous log, writes a header and only then stores the new handle, so a failed header leaves no
 * log behind for writers. Both ways of writing share one helper and fail while no handle is
 * stored.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/log.h"
#include "toolkit_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using qx7::machine::ApiCall;

namespace {

bool WriteAll(HANDLE file, const std::string& text) {
  // A short write counts as a failure too: the byte count is compared once WriteFile has reported
  // success.
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

void CloseLog() {
  auto& s = qx7::toolkit::State();
  if (s.logFile) CloseHandle(s.logFile);
  s.logFile = nullptr;
}

}  // namespace

namespace qx7::toolkit {

bool WriteToLog(const std::string& line) {
  HANDLE file = State().logFile;
  return file && WriteAll(file, line + "\r\n");
}

// A code without a system text makes FormatMessageA return 0, which leaves just the number.
// Otherwise the closing full stop and line end are trimmed, giving for example "system error 5
// (Access is denied)".
std::string SystemErrorWords(uint32_t error) {
  char system[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, system, sizeof system, nullptr);
  std::string reason(system, n < sizeof system ? n : 0);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return "system error " + std::to_string(error) + (reason.empty() ? "" : " (" + reason + ")");
}

}  // namespace qx7::toolkit

extern "C" {

BOOL WINAPI FOpenLogFile(LPCSTR path, INT append) {
  ApiCall call("FOpenLogFile", {{"path", path}, {"append", append}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!path || !*path) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // Done before the new file is opened, so a failed open leaves no log open, not the old one.
  CloseLog();
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return call.Fail(FALSE, GetLastError());
  // OPEN_ALWAYS leaves the position at the start, where the header would overwrite the earlier
  // text.
  if (append && SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    DWORD e = GetLastError();
    CloseHandle(file);
    return call.Fail(FALSE, e);
  }
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char header[96];
  // A clock that could not be read leaves month 0, which no date has.
  if (t.wMonth == 0)
    std::snprintf(header, sizeof header, "===== QX7 setup log opened (the clock could not be read) =====\r\n");
  else
    std::snprintf(header, sizeof header, "===== QX7 setup log opened %04u-%02u-%02u %02u:%02u:%02u =====\r\n",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  if (!WriteAll(file, header)) {
    DWORD e = GetLastError();
    CloseHandle(file);
    return call.Fail(FALSE, e);
  }
  qx7::toolkit::State().logFile = file;
  qx7::toolkit::State().logPath = path;
  return call.Succeed(TRUE);
}

BOOL WINAPI FWriteToLogFile(LPCSTR text, INT option) {
  ApiCall call("FWriteToLogFile", {{"text", text}, {"option", option}});
  if (call.faulted()) return call.Fail(FALSE);
  HANDLE file = qx7::toolkit::State().logFile;
  if (!file) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  std::string line = text ? text : "";
  // Testing for empty first keeps back() defined; null or empty text becomes a blank line.
  if (line.empty() || line.back() != '\n') line += "\r\n";
  if (!WriteAll(file, line)) return call.Fail(FALSE, GetLastError());
  return call.Succeed(TRUE);
}

BOOL WINAPI FCloseLogFile() {
  ApiCall call("FCloseLogFile");
  if (call.faulted()) return call.Fail(FALSE);
  CloseLog();
  return call.Succeed(TRUE);
}

}
