// The summary that ends a custom install ("FSummaryDlgProc" 4700), and the summary of the
// final choice that every run writes to the install log.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// Reads back the custom page's rows, tools, languages and yes/no answers, builds the
// summary lines in "STextListIn", sets DocsFromMedium and ODBCDriverManagerWanted, and
// checks the disk space for exactly the chosen mask (information dialog 6300 on a
// shortage; its Back returns to the custom page). Continue commits the mask to InstallMask
// and finishes the wizard; Back goes to the web directories page (Web Connection selected)
// or the custom page. Returns 0, 135 when a line cannot be appended (or the help fails),
// 112 when a silent run meets a shortage.
int SummaryPage(SetupRun& run);

// Writes the editions, the components of InstallMask with their options and installed
// marks, the install type, the target directory and (Web Connection) the web directories
// to the install log, one log line each. Interactive and silent runs alike.
void WriteSummaryToLog(SetupRun& run);

}  // namespace qx7::setup
