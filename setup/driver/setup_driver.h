// The setup program's entry and the fixed sequence of its phases: start-up, checks, the
// choice of editions and components, installation, registration and the ending.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Runs the whole setup with commandLineTail (the text after the program's own name) and
// returns the process exit code: 0 for success, 75 when the toolkit cannot start, a
// Windows code from the performance counters' key. A run that fails ends inside, through
// the fatal exit (ExitProcess with the run's result code).
int SetupDriver(SetupRun& run, const std::string& commandLineTail);

}  // namespace qx7::setup
