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

// Why ValidateTargetPath refuses path, in words for the log ("its drive cannot be written"
// ...), or "" when it takes it. Asks the system again; for a message after a refusal.
std::string TargetPathProblem(SetupRun& run, const std::string& path);

// The path as a target directory: upper case with a final backslash.
std::string TargetDirectoryForm(const std::string& path);

}  // namespace qx7::setup
