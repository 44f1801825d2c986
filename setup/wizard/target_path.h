// The rules every page applies to a directory the user typed (or a silent run's FILE).
#pragma once

#include <string>

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {


// Checks path: not empty, on a writable fixed drive that exists, a valid directory name
// that still fits once its final backslash is added, and not the installation source.
// Interactive: a rejected path shows its information dialog (1210, 6400, 1205) and sets ok
// to 0; the result is 0. Silent: a rejected path gives its message and returns 19 with ok 1.
// An acceptable path leaves ok as it was and returns 0.
int ValidateTargetPath(SetupRun& run, int& ok, const std::string& path);

// The install directory's own check: ValidateTargetPath, then whether the longest file of
// the medium (its longest install path in the setup script) still fits the 259 characters
// of a Windows path under it. A directory too long for that is refused as 6400 (silent:
// message 0xC000006B and 19), before anything is copied into it.
int ValidateInstallDirectory(SetupRun& run, int& ok, const std::string& path);
// The second half alone, for a directory checked before (a silent run's FILE); a silent
// refusal also logs message 0x40000210 with the length the longest file would need.
int CheckMediumFits(SetupRun& run, int& ok, const std::string& path);

// The length of the longest install path of any component in the open setup script (0
// without one).
size_t LongestInstallPath(SetupRun& run);

// Reads a typed path from symbol into path. A text that does not fit a 260-byte path
// buffer is refused as ValidateTargetPath refuses a bad name (6400 in an interactive run)
// and false returned, so that no page ends the run over a long typed text.
bool ReadTypedPath(SetupRun& run, const char* symbol, std::string& path);

// Why ValidateTargetPath refuses path, in words for the log ("its drive cannot be written"
// ...), or "" when it takes it. Asks the system again; for a message after a refusal.
std::string TargetPathProblem(SetupRun& run, const std::string& path);

// The path as a target directory: upper case with a final backslash.
std::string TargetDirectoryForm(const std::string& path);

}  // namespace qx7::setup
