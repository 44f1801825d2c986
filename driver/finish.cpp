/*
 * Ends a setup run, after a failure or after the installation, and decides whether Windows is
 * restarted. DecideRestart leads to ShowFinished or OfferRestart, and OfferRestart either returns
 * to its caller or ends the process itself through FinishWithoutRestart. FatalExit is the failure
 * path. Both ending paths write the status file first, then close the log, then call ShutDown and
 * EndProcess, because writing the status file also writes a line to the log.
 */
#include "driver/finish.h"

#include <cstdlib>

#include "driver/install_log.h"
#include "driver/messages.h"
#include "platform/toolkit_calls.h"
#include "registration/registry_binding.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"
#include "wizard/dialog_runner.h"

namespace qx7::setup {

namespace {

// DeleteSymbol gets exactly these strings, so a further symbol that a dialog leaves behind has to
// be added here to be removed.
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

// Passed without a force flag, so running programs can still hold up the restart.
constexpr DWORD kEwxReboot = 2;

// Only the first character counts, so "Y" and "yes" both ask for a restart. The row starts as "N",
// which makes no restart the default.
bool RebootAsked(const SetupRun& run) {
  const KeywordRow* reboot = run.ResponseKeyword("REBOOT");
  return reboot && !reboot->value.empty() && (reboot->value[0] == 'Y' || reboot->value[0] == 'y');
}

std::string WindowsDirectory() {
  char buffer[260] = "";
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return buffer;
}

// Ends a finish path that wrote no failure: completion dialog, status "SUCCESS", log closed.
[[noreturn]] void FinishWithoutRestart(SetupRun& run) {
  ShowFinished(run, true);
  WriteStatusFile(run, WindowsDirectory(), false);
  RequireToolkit(run, FCloseLogFile());
  ShutDown(run);
  EndProcess(run, 0);
}

// ExitWindowsEx returns once the shutdown has been started, so the caller still has to tidy up its
// dialog afterwards.
void RequestRestart(SetupRun& run) {
  if (!ExitWindowsEx(kEwxReboot, 0)) ReportMessage(run, 0x4000000F, nullptr, nullptr, true);
}

}  // namespace

void EndProcess(SetupRun& run, int code) {
  ExitProcess(static_cast<UINT>(code));
  std::abort();  // ExitProcess does not return
}

void FatalExit(SetupRun& run, int reason) {
  InstallState& s = run.state;
  int code = run.RunResult != 0 ? run.RunResult : reason;
  if (run.fatalExitRunning) EndProcess(run, code);
  if (!s.Silent && !run.fatalDialogShown) {
    // Set before the dialog runs, so a failure inside the dialog that leads back here skips it and
    // goes on to the status file.
    run.fatalDialogShown = true;
    PopAllDialogs(run);
    unsigned id = reason == kReasonUserQuit ? 600 : 400;
    for (;;) {
      uint16_t e = EventCode(RunDialog(run, id, "FInfo0DlgProc", 15));
      if (e == kEventCancel || e == kEventContinue) break;
    }
    PopDialogs(run, 1);
  }
  // From here on, a step that fails and re-enters ends the process at once instead of repeating
  // the status file and the log.
  run.fatalExitRunning = true;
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

void DecideRestart(SetupRun& run) {
  InstallState& s = run.state;
  // The restart question is skipped when a product of the same level was already installed, unless
  // the response file asks for a restart.
  if (!s.NoProductInstalled && s.SameLevelInstalled && !RebootAsked(run)) {
    ShowFinished(run, false);
    return;
  }
  // Windows 95 has no process privileges, so the token steps below apply to Windows NT only.
  if (s.Windows95) {
    OfferRestart(run);
    return;
  }
  HANDLE token = nullptr;
  LUID luid{};
  bool ok = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token) &&
            LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid);
  if (ok) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid = luid;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != 0;
  }
  // The privilege belongs to the process token, not to this handle, so it stays enabled after the
  // close.
  if (token) CloseHandle(token);
  if (!ok) {
    ShowFinished(run, true);
    return;
  }
  OfferRestart(run);
}

void OfferRestart(SetupRun& run) {
  InstallState& s = run.state;
  if (s.Silent) {
    if (RebootAsked(run)) {
      // Nobody is there to read a message box, so a refused restart is only logged.
      if (!ExitWindowsEx(kEwxReboot, 0)) LogMessage(run, 0x4000000F);
      return;
    }
    FinishWithoutRestart(run);
  }
  if (!FSetSymbolValue("IRadioDefault", "1")) return;
  for (;;) {
    uint16_t e = EventCode(RunDialog(run, 6700, "FInstTypeDlgProc", 15));
    if (e == kEventCancel || e == kEventExit) {
      PopAllDialogs(run);
      FinishWithoutRestart(run);
    }
    // Any event other than cancel, exit or continue shows the dialog again.
    if (e != kEventContinue) continue;
    if (ReadSymbol(run, "IRadioDefault", 260) != "1") {
      PopAllDialogs(run);
      FinishWithoutRestart(run);
    }
    RequestRestart(run);
    break;
  }
  FRemoveSymbol("IRadioDefault");
  PopDialogs(run, 1);
}

void ShowFinished(SetupRun& run, bool restartPending) {
  WriteSymbol(run, "Error", restartPending ? "TRUE" : "FALSE");
  if (run.state.Silent) return;
  for (;;) {
    uint16_t e = EventCode(RunDialog(run, 700, "FInfo0DlgProc", 15));
    if (e == kEventCancel || e == kEventContinue) break;
  }
  PopDialogs(run, 1);
}

}  // namespace qx7::setup
