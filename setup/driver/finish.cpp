#include "setup/driver/finish.h"

#include "setup/base/dialog_runner.h"
#include "setup/base/fatal_exit.h"
#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/log.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

namespace {

constexpr DWORD kEwxReboot = 2;

bool RebootAsked(const SetupRun& run) {
  const KeywordRow* reboot = run.ResponseKeyword("REBOOT");
  return reboot && !reboot->value.empty() && (reboot->value[0] == 'Y' || reboot->value[0] == 'y');
}

// Ends a finish path that wrote no failure: completion dialog, status "SUCCESS", log closed.
[[noreturn]] void FinishWithoutRestart(SetupRun& run) {
  if ((run.RunResult = CommitRegistry(run)) != 0) FatalExit(run, kReasonToolkitFailed);
  ShowFinished(run, true);
  WriteStatusFile(run, WindowsDirectory(), false);
  RequireToolkit(run, FCloseLogFile());
  ShutDown(run);
  EndProcess(run, 0);
}

void RequestRestart(SetupRun& run) {
  if (!ExitWindowsEx(kEwxReboot, 0)) ReportMessage(run, kRestartFailedMessage, nullptr, nullptr, true);
}

}  // namespace

void DecideRestart(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.NoProductInstalled && s.SameLevelInstalled && !RebootAsked(run)) {
    ShowFinished(run, false);
    return;
  }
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
      if (!ExitWindowsEx(kEwxReboot, 0)) LogMessage(run, kRestartFailedMessage);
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
