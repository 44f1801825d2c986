// The answers of a run written back as a response file: given again with -r and the -p codes
// its first line names, it installs the same editions, components and directories unattended.
#pragma once

#include <string>
#include <vector>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Whether the run got as far as a complete choice (the wizard ended, or the unattended
// selection was made): only then is there something to record.
bool RunHasChoices(const SetupRun& run);

// The response file of the run's choices: a comment line with the -p codes, then FILE,
// COMP (one line per chosen optional component, by its title), DOCS, ODBC_DM and, for the
// Web Connection edition, WWW_DIR, CGI_BIN_DIR and HTML_DIR. What a response file cannot
// carry (an edition no -p code names, a value longer than the setup reads) goes into notes.
// shownName is the file's name as the replaying command line is to give it.
std::string RecordedResponseFile(const SetupRun& run, const std::string& shownName, std::vector<std::string>& notes);

}  // namespace qx7::setup
