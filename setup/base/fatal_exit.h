// How a run ends early or at last: the fatal exit, the toolkit's shut-down, the clean-up of
// the wizard's symbols and the end of the process. The restart decision and the completion
// dialog of a normal end are the driver's (setup/driver/finish.h).
#pragma once

#include <string>

#include "setup/base/caller_place.h"
#include "setup/base/install_state.h"

namespace qx7::setup {

// Ends the run after a toolkit failure (reason 1024) or a quit request (1025): the fatal
// error dialog once per run unless silent, the status file as failed, the log closed, the
// toolkit shut down. The process ends with RunResult when it is not 0, else with reason,
// so a failed run never ends with exit code 0. Re-entered from its own steps (a log that
// cannot be written), it goes straight to the end of the process. A toolkit failure first
// logs where the setup was and the system error, so the log always says why; where is the
// caller's place (RequireToolkit passes on its own caller's).
[[noreturn]] void FatalExit(SetupRun& run, int reason,
                            CallerPlace where = CallerPlace::Here());
// TerminateFrame, TerminateInstall, then the release of the registry library.
void ShutDown(SetupRun& run);
// Removes every symbol the wizard and the dialog library left.
void RemoveWizardSymbols(SetupRun& run);
// Ends the process with code after the toolkit is shut down (ExitProcess).
[[noreturn]] void EndProcess(SetupRun& run, int code);
// The Windows directory as GetWindowsDirectoryA gives it (where the status file goes).
std::string WindowsDirectory();

}  // namespace qx7::setup
