#include "setup/base/small_dialogs.h"

#include "setup/base/fatal_exit.h"
#include "toolkit/log.h"
#include "setup/base/dialog_runner.h"

namespace qx7::setup {

void ShowInfoDialog(SetupRun& run, unsigned id) {
  while (!run.state.Silent) {
    uint16_t e = EventCode(RunDialog(run, id, "FInfo0DlgProc", 15));
    if (e == kEventCancel || e == kEventContinue || (id == 6300 && e == kEventBack)) {
      PopDialogs(run, 1);
      return;
    }
    if (e == kEventExit) ConfirmQuit(run);
  }
}

void ConfirmQuit(SetupRun& run) {
  while (!run.state.Silent) {
    uint16_t e = EventCode(RunDialog(run, 200, "FQuitDlgProc", 15));
    if (e == kEventCancel || e == kEventContinue) {
      PopDialogs(run, 1);
      return;
    }
    if (e == kEventExit) {
      PopAllDialogs(run);
      FCloseLogFile();
      ShutDown(run);
      EndProcess(run, 0);
    }
  }
}

}  // namespace qx7::setup
