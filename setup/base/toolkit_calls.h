// The setup's thin wrappers over the Setup Toolkit. The rule: a toolkit operation is called
// once and a false (zero) result ends the run through the fatal exit with reason 1024;
// operations whose answer the caller needs (FDirExists, DoMsgBox ...) are called directly.
#pragma once

#include <string>

#include "setup/base/caller_place.h"
#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {


// Ends the run through the fatal exit unless ok; the log then names the caller's operation.
void RequireToolkit(SetupRun& run, int ok, CallerPlace where = CallerPlace::Here());

// The toolkit's own box for a symbol or text that does not fit its buffer, then the end of
// the run.
[[noreturn]] void BufferOverflow(SetupRun& run);

// The full Windows directory with a final backslash: GetWindowsDirectoryA (255 bytes); a
// text beginning with "\" gets the first two characters of StartDirectory in front, one
// whose second character is not ":" the first three. Longer than max: the "Buffer
// Overflow" box and the fatal exit; a failed query: the fatal exit.
std::string FullWindowsDirectory(SetupRun& run, size_t max = kPathMax);

}  // namespace qx7::setup
