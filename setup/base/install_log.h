// The install log and the status file. The log is chosen from the -l option and the drive
// survey (an existing writable QX7LOG directory on a local drive, else a new one on the
// Windows drive) and kept open by the toolkit; the status file qx7.mif is the medium's
// template.mif with its two VALUE lines set to the run's outcome.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// During the drive survey: offers drive letter to the log-directory search.
void OfferLogDrive(SetupRun& run, char letter);
// After the survey: chooses the log, opens it and writes the texts the option check kept.
void OpenInstallLog(SetupRun& run);
// One line into the log (the fatal exit when the toolkit cannot write it).
void WriteLogLine(SetupRun& run, const std::string& text);
// Tells the lines saying why the run fails: all kept in failureReason first, then written to
// the log when one is open. So a failure before the log exists, or one whose lines the log
// cannot take, still reaches the status file's reason and the host's last line.
void TellFailure(SetupRun& run, std::initializer_list<std::string> lines);
// TellFailure of message number with up to five arguments (the fallback message when the
// library has no text for it).
void TellFailureMessage(SetupRun& run, uint32_t number, std::initializer_list<const char*> args);
// Commits the registry (HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER) before a status file may
// say SUCCESS, so that no moment leaves SUCCESS beside a registry that lost the product.
// 0, or the registry's code after a log line naming what could not be flushed.
int CommitRegistry(SetupRun& run);
// Writes directory\qx7.mif from the medium's template. Returns 0, or 5000 when the template
// cannot be read or the status file cannot be created.
int WriteStatusFile(SetupRun& run, const std::string& directory, bool failed);

}  // namespace qx7::setup
