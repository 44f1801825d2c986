/*
 * Drives toolkit dialogs and passes data to and from them through named symbols and lists, while
 * texts come from the string resources of run.state.DialogLibrary. Showing or removing dialogs is
 * followed by draining the message queue, and RunDialog reads its result from a symbol only after
 * that. Toolkit results go through RequireToolkit, and unusable names end in FatalExit.
 */
#include "setup/base/dialog_runner.h"

#include <vector>

#include "setup/base/fatal_exit.h"
#include "setup/base/messages.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/dialogs.h"
#include "toolkit/frame.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"

namespace qx7::setup {

// Adds the first two bytes, so "AB" gives 65 + 66 = 131, and so does "BA". Missing characters
// count as 0, and the unsigned char casts keep the sum within 0 to 510.
uint16_t EventCode(const std::string& word) {
  unsigned first = word.size() > 0 ? static_cast<unsigned char>(word[0]) : 0;
  unsigned second = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0;
  return static_cast<uint16_t>(first + second);
}

std::string RunDialog(SetupRun& run, unsigned id, const char* procedure, size_t size) {
  BOOL ok = FDoDialogExt(HwndFrame(), kDialogLibrary, static_cast<UINT>(id), procedure, kDialogLibrary, 0, nullptr);
  RequireToolkit(run, ok);
  PumpMessages(run);
  return ReadSymbol(run, "DLGEVENT", size);
}

void PopDialogs(SetupRun& run, int count) {
  RequireToolkit(run, FKillNDialogs(count));
  PumpMessages(run);
}

void PopAllDialogs(SetupRun& run) { PopDialogs(run, -1); }

// Returns as soon as the queue is empty, without waiting for new messages. WM_QUIT is caught
// before dispatch because it belongs to no window.
void PumpMessages(SetupRun& run) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) FatalExit(run, kReasonUserQuit);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

std::string ReadSymbol(SetupRun& run, const char* name, size_t size) {
  if (!name || !*name) FatalExit(run, kReasonToolkitFailed);
  std::vector<char> buffer(size + 1, '\0');
  UINT n = CbGetSymbolValue(name, buffer.data(), static_cast<UINT>(size));
  // A length equal to size already counts as overflow: with size 300, 299 characters pass and 300
  // do not.
  if (n >= size) BufferOverflow(run);
  return buffer.data();
}

unsigned ListLength(SetupRun& run, const char* name) {
  if (!name || !*name) FatalExit(run, kReasonToolkitFailed);
  return UsGetListLength(name);
}

std::string ReadListItem(SetupRun& run, const char* name, int index, size_t size) {
  if (!name || !*name) FatalExit(run, kReasonToolkitFailed);
  // Items count from 1: a list of three accepts 1 to 3. The sign is tested first, since a negative
  // index would turn into a huge unsigned number.
  if (index <= 0 || static_cast<unsigned>(index) > ListLength(run, name)) FatalExit(run, kReasonToolkitFailed);
  std::vector<char> buffer(size + 1, '\0');
  UINT n = CbGetListItem(name, static_cast<USHORT>(index), buffer.data(), static_cast<UINT>(size));
  if (n >= size) BufferOverflow(run);
  return buffer.data();
}

void WriteSymbol(SetupRun& run, const char* name, const std::string& value) {
  RequireToolkit(run, FSetSymbolValue(name, value.c_str()));
}

void DeleteSymbol(SetupRun& run, const char* name) { RequireToolkit(run, FRemoveSymbol(name)); }

void* ShowWaitCursor(SetupRun& run) { return HShowWaitCursor(); }

void RestoreCursor(SetupRun& run, void* cursor) {
  RequireToolkit(run, FRestoreCursor(static_cast<HCURSOR>(cursor)));
}

// A missing string comes back as empty text, because the buffer starts zeroed; LoadJoinedText
// relies on this to find its end.
std::string LoadDialogString(SetupRun& run, unsigned id, size_t size) {
  std::vector<char> buffer(size + 1, '\0');
  LoadStringA(static_cast<HINSTANCE>(run.state.DialogLibrary), id, buffer.data(), static_cast<int>(size));
  return buffer.data();
}

std::string LoadDialogStringOr(SetupRun& run, unsigned id, const char* fallback, size_t size) {
  std::vector<char> buffer(size + 1, '\0');
  int n = LoadStringA(static_cast<HINSTANCE>(run.state.DialogLibrary), id, buffer.data(), static_cast<int>(size));
  if (n > 0 && buffer[0] != '\0') return buffer.data();
  // Read before the logging below, whose own calls could replace the last error.
  DWORD e = GetLastError();
  if (e == ERROR_SUCCESS) e = ERROR_RESOURCE_NAME_NOT_FOUND;  // an empty text counts as none
  std::string number = std::to_string(id);
  LogMessageArgs(run, 0x40000235, {number.c_str(), SystemErrorText(e).c_str(), fallback});
  return fallback;
}

// Joins id and up to eight following ids with spaces, stopping at the first empty one. If 100 to
// 102 have text and 103 has none, 104 is never read. The id after a shorter text must therefore
// stay unused.
std::string LoadJoinedText(SetupRun& run, unsigned id) {
  std::string text = LoadDialogString(run, id);
  for (unsigned k = 1; k <= 8; ++k) {
    std::string more = LoadDialogString(run, id + k);
    if (more.empty()) break;
    text += " " + more;
  }
  return text;
}

}  // namespace qx7::setup
