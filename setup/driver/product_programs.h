// The product's own programs that finish an installation, each started as a detached
// process that the setup waits for without a time limit and judges by its exit code:
// BIN\QX7ICRT.EXE creates the default instance of a first installation, BIN\QX7PERFI.EXE
// registers the performance counters with Windows NT (/u, then /i), INSTALL\QX7MIGWW.EXE
// brings existing instances to a new configuration level. Their failures are reported (as
// errors, unless silent, and in the log) but never end the run; the one exception is the
// counters' key that cannot be opened again to give back its account (below).
//
// All paths start with InstallDirectory, which the driver holds in its short form with a
// final backslash at this point. A program path that holds a blank is quoted in the command
// line, so that the system cannot take a part of it for another program.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

constexpr const char* kCounterAccountKey =
    "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance\\Performance\\Remote Access";

// How a product program ended.
struct ProgramOutcome {
  bool started = false;    // the process was created
  bool waited = false;     // its end was waited for and its exit code read
  uint32_t exitCode = 0;   // when waited
  uint32_t error = 0;      // the system error when not started or not waited
  bool succeeded() const { return waited && exitCode == 0; }
};

// What RunProductProgram reports itself.
enum class ProgramReport {
  kNothing,         // the outcome is the caller's
  kFailures,        // a failed start or wait (system error) or a non-zero exit code
  kStartAndWait,    // only a failed start or wait; the exit code is the caller's
};

// Sets QX7PATH (setProductPath) to the install directory without its backslash, starts
// application with commandLine in directory (detached, normal priority, the setup's own
// environment), waits for it (a failed wait is tried again, up to three waits in all) and
// reads its exit code. message is reported as an error with the system error or the exit
// code in decimal, as report says.
ProgramOutcome RunProductProgram(SetupRun& run, const std::string& application, const std::string& commandLine,
                                 const std::string& directory, uint32_t message, ProgramReport report,
                                 bool setProductPath);
// "PROGRAM" or, when it holds a blank, "\"PROGRAM\"": the program's word of a command line.
std::string ProgramWord(const std::string& program);

// BIN\QX7ICRT.EXE QX7 in the install directory; logs 0x4000004F on success.
void CreateInstance(SetupRun& run);
// Re-registers the counters and gives the counters' remote-access account (its "UserId" and
// "Password") back to the key the re-registration deleted, also when the registration
// failed (the account would be lost otherwise). 0, or the code of a key that
// could not be created or opened again: the driver then ends the process with that code.
int32_t ReregisterCounters(SetupRun& run);
// INSTALL\QX7MIGWW.EXE with the install directory twice and /Q (and /R when an engine edition
// is added). A non-zero exit code is a message number of the message library.
void MigrateInstance(SetupRun& run);

}  // namespace qx7::setup
