/*
 * Ends a run that cannot go on. FatalExit saves the system error and the failed call, tells the
 * cause, shows the closing dialog, writes the status file as failed, closes the log, shuts the
 * toolkit down and ends the process. Those steps can fail themselves and come back into FatalExit,
 * so three flags in SetupRun (fatalCauseLogged, fatalDialogShown, fatalExitRunning) keep a nested
 * call from repeating them.
 */
#include "setup/base/fatal_exit.h"

#include <cstdlib>

#include "setup/base/dialog_runner.h"
#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/base/registry_binding.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kFailedCallMessage = 0x40000231;  // the failed call as the system recorded it
// A message text holds at most 255 characters; the sentence around the record takes up to 75.
constexpr size_t kRecordRoom = 180;

constexpr const char* kWizardSymbols[] = {
    "MorvaInstall",   "Next",          "DLGEVENT",        "RadioYes",       "RadioNo",        "PChangeCheck",
    "CDescription",   "CWhichRadio",   "CAvailSpaceIn",   "IFullTextIn",    "CDocsRadioIn",   "CODBCRadioIn",
    "CDescSeen",      "CDetailsSeen",  "CTotalSpaceIn",   "CAvailSpaceIn",  "CDefaultPath",   "FDefaultPath",
    "CLangChosen",    "CStatusLangItem", "CToolChosen",   "CStatusAdminItem", "IRadioDefault", "HelpTopic",
    "HelpDesc",       "ConfirmTextIn", "PCheckListIn",    "PRadioListIn",   "CCheckListIn",   "CStatusListIn",
    "COptionsGreyed", "CDriveListIn",  "CTitleListIn",    "CRadioListIn",   "CSpaceListIn",   "FTextListIn",
    "SCheckListIn",   "SStatusListIn", "SOptionsGreyed",  "SDescListIn",    "ACheckListIn",   "AStatusListIn",
    "AOptionsGreyed", "ADescListIn",   "STextListIn",     "ITextListIn",    "HelpTopicListIn", "HelpDescListIn",
    "indexS",         "indexA",
};

// The setup's own operation a source place lies in ("OpenInstallLog").
std::string OperationName(const CallerPlace& where) {
  // A null function name must not reach the std::string constructor.
  std::string name = where.function ? where.function : "";
  return name.empty() ? "the setup" : name;
}

// The line that gives a failed call's record: message 0x40000231, or the record itself.
std::string FailedCallLine(SetupRun& run, const std::string& record) {
  if (record.empty()) return "";
  std::string line;
  FetchResult fetched = FetchMessageArgs(run, line, kFailedCallMessage, {record.c_str()});
  // A fallback text is dropped in favour of the bare record, which says more about the failed
  // call.
  return fetched.produced && !fetched.fallback ? line : record;
}

}  // namespace

std::string WindowsDirectory() {
  // The buffer starts empty, so a call that writes nothing gives "", which WriteStatusFile takes
  // as having no place for its file.
  char buffer[260] = "";
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return buffer;
}

void EndProcess(SetupRun& run, int code) {
  ExitProcess(static_cast<UINT>(code));
  std::abort();  // ExitProcess does not return
}

std::string FailedCallRecord(const SetupRun& run) {
  // Calling an unset std::function would throw, so a host that sets none gives an empty record
  // here.
  return run.failedCallRecord ? run.failedCallRecord(kRecordRoom) : "";
}

void TellFailedCall(SetupRun& run, const std::string& record) {
  if (!record.empty()) TellFailure(run, {FailedCallLine(run, record)});
}

void ReportToolkitFailure(SetupRun& run, uint32_t error, const std::string& record, CallerPlace where) {
  if (run.fatalCauseLogged) return;
  run.fatalCauseLogged = true;  // a log that cannot take these lines comes back here once
  std::string sentence;
  FetchMessageArgs(run, sentence, 0x40000207, {OperationName(where).c_str(), SystemErrorText(error).c_str()});
  TellFailure(run, {sentence, FailedCallLine(run, record)});
}

void FatalExit(SetupRun& run, int reason, CallerPlace where) {
  InstallState& s = run.state;
  // Read before anything else, since the calls below may replace the thread's last error.
  const DWORD error = GetLastError();
  const std::string record = FailedCallRecord(run);
  int code = run.RunResult != 0 ? run.RunResult : reason;
  if (run.fatalExitRunning) EndProcess(run, code);
  if (reason == kReasonToolkitFailed) ReportToolkitFailure(run, error, record, where);
  // fatalExitRunning is still false while the dialog is up. A toolkit failure in these dialog
  // calls enters FatalExit again, finds fatalDialogShown set, skips the dialog and still writes
  // the status file.
  if (!s.Silent && !run.fatalDialogShown) {
    run.fatalDialogShown = true;
    PopAllDialogs(run);
    unsigned id = reason == kReasonUserQuit ? 600 : 400;
    for (;;) {
      // Any event other than cancel (132) or continue (146) runs the same dialog again.
      uint16_t e = EventCode(RunDialog(run, id, "FInfo0DlgProc", 15));
      if (e == kEventCancel || e == kEventContinue) break;
    }
    PopDialogs(run, 1);
  }
  // From here on a nested FatalExit stops at the test above and ends the process at once with its
  // code.
  run.fatalExitRunning = true;
  // Comes before FCloseLogFile because a status file written in full is also noted in the log.
  WriteStatusFile(run, WindowsDirectory(), true);
  FCloseLogFile();
  ShutDown(run);
  EndProcess(run, code);
}

void ShutDown(SetupRun& run) {
  TerminateFrame();
  TerminateInstall();
  ReleaseRegistryFunctions(run);
}

void RemoveWizardSymbols(SetupRun& run) {
  for (const char* name : kWizardSymbols) DeleteSymbol(run, name);
}

}  // namespace qx7::setup
