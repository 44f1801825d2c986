// How an unattended run turns its options and response file into editions, the install
// mask, the option flags and the web directories, and checks the target and its space.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// The edition check of a silent run on Windows 95. 0, or non-zero when the chosen editions
// cannot be installed there (the message has been logged).
int CheckSilentWindows95Editions(SetupRun& run);
// The whole silent selection. 0, or the run's result code (19 a rejected directory, 112 a
// disk shortage ...).
int ResolveSilentSelection(SetupRun& run);

}  // namespace qx7::setup
