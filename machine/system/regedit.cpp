// regedit.exe of the image. `regedit -s FILE` (or /s) imports a REGEDIT4 file silently and
// exits with 0, or with 1 and nothing printed when the file cannot be read, a line is wrong
// or the registry refuses a change (nothing of the file is then applied). Every import is recorded in IMAGE/state/regedit.log:
// "imported C:\X.REG", or "failed C:\X.REG: line 7: ..." naming the failing line. Without
// -s the same, and the outcome is also printed, as the editor's message box would show it.
// Started without a file, it has no editor to show: it records that and exits with 0.
#include <cstdio>
#include <string>
#include <vector>

#include "image/paths.h"
#include "image/text_util.h"
#include "state_log.h"
#include "win32/base.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"
#include "win32/registry/regedit4.h"

using namespace qx7::machine;

namespace {

// The whole file, through the machine's file calls; false with the Win32 code in error.
bool ReadWholeFile(const std::string& path, std::string& text, DWORD& error) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buf, sizeof buf, &got, nullptr)) {
      error = GetLastError();
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(buf, got);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int ProgramMain(const char* commandLine) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  bool silent = false;
  std::string file;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (EqualsNoCase(w, "-s") || EqualsNoCase(w, "/s")) {
      silent = true;
    } else if (file.empty()) {
      file = w;
    }
  }
  if (file.empty()) {
    AppendStateLog("regedit", "started without a file");
    return 0;
  }
  WinPath full;
  std::string shown = MakeAbsolute(file, full) == ERROR_SUCCESS ? full.Text() : file;

  std::string text;
  DWORD readError = 0;
  std::string failure;
  if (!ReadWholeFile(file, text, readError)) {
    failure = "cannot read the file (error " + std::to_string(readError) + ")";
  } else if (!reg::ImportRegedit4(text, &failure)) {
    if (failure.empty()) failure = "not a registry script";
  }
  if (!failure.empty()) {
    AppendStateLog("regedit", "failed " + shown + ": " + failure);
    if (!silent) std::fprintf(stderr, "Cannot import %s: %s\n", shown.c_str(), failure.c_str());
    return 1;
  }
  AppendStateLog("regedit", "imported " + shown);
  if (!silent) std::printf("Information in %s has been successfully entered into the registry.\n", shown.c_str());
  return 0;
}
