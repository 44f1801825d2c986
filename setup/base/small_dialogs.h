// The information dialogs and the quit confirmation.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Shows information dialog id ("FInfo0DlgProc") until it is closed; nothing in a silent
// run. 6300 also closes with Back, which the caller reads from "DLGEVENT".
void ShowInfoDialog(SetupRun& run, unsigned id);
// Returns when the user stays; ends the process (exit code 0, no status file) when the
// user quits.
void ConfirmQuit(SetupRun& run);

}  // namespace qx7::setup
