#include "setup/base/toolkit_calls.h"

#include "setup/base/fatal_exit.h"
#include "toolkit/dialogs.h"
#include "win32/win32.h"

namespace qx7::setup {

void RequireToolkit(SetupRun& run, int ok, CallerPlace where) {
  if (!ok) FatalExit(run, kReasonToolkitFailed, where);
}

void BufferOverflow(SetupRun& run) {
  DoMsgBox("Buffer Overflow", "MS-Setup Error", 16);
  FatalExit(run, kReasonToolkitFailed);
}

std::string FullWindowsDirectory(SetupRun& run, size_t max) {
  char buffer[256] = "";
  UINT n = GetWindowsDirectoryA(buffer, 255);
  if (n == 0 || n >= 255) FatalExit(run, kReasonToolkitFailed);
  std::string dir = buffer;
  const std::string& start = run.state.StartDirectory;
  if (!dir.empty() && dir[0] == '\\') {
    dir = start.substr(0, 2) + dir;
  } else if (dir.size() < 2 || dir[1] != ':') {
    dir = start.substr(0, 3) + dir;
  }
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  if (dir.size() > max) BufferOverflow(run);
  return dir;
}

}  // namespace qx7::setup
