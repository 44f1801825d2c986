// How a run ends early or at last: the fatal exit, the toolkit's shut-down, the clean-up of
// the wizard's symbols and the end of the process. The restart decision and the completion
// dialog of a normal end are the driver's (setup/driver/finish.h).
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/caller_place.h"
#include "setup/base/install_state.h"

namespace qx7::setup {

// Ends the run after a toolkit failure (reason 1024) or a quit request (1025): the fatal
// error dialog once per run unless silent, the status file as failed, the log closed, the
// toolkit shut down. The process ends with RunResult when it is not 0, else with reason,
// so a failed run never ends with exit code 0. Re-entered from its own steps (a log that
// cannot be written), it goes straight to the end of the process. A toolkit failure whose
// cause is not told yet is first told (ReportToolkitFailure): where the setup was, the system
// error and the failed call, in the log or, without one, in the status file's reason and the
// host's last line; where is the caller's place (RequireToolkit passes on its own caller's).
[[noreturn]] void FatalExit(SetupRun& run, int reason,
                            CallerPlace where = CallerPlace::Here());
// The failed call as the machine running the setup recorded it, short enough for a message
// line; "" when it keeps none or the last call succeeded. Taken before any other call,
// which would replace it.
std::string FailedCallRecord(const SetupRun& run);
// Tells the failed call as the machine recorded it (record, as FailedCallRecord gave it),
// message 0x40000231, or the record alone when the message library has no text; nothing for
// an empty record.
void TellFailedCall(SetupRun& run, const std::string& record);
// Tells why the run stops at a toolkit call that failed with error in where's operation:
// message 0x40000207 with the operation and the system error, then the call as the machine
// recorded it (record, as FailedCallRecord gave it; 0x40000231), or the record alone when
// the message library has no text. Once per run: a cause already told is not told again.
void ReportToolkitFailure(SetupRun& run, uint32_t error, const std::string& record,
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
