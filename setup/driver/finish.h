// How a normal run ends: the restart decision with its dialogs, and the completion dialog.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// After the installation: offers the restart or shows the completion dialog.
void DecideRestart(SetupRun& run);
void OfferRestart(SetupRun& run);
void ShowFinished(SetupRun& run, bool restartPending);

}  // namespace qx7::setup
