// The command line and the response file. Reads the options into InstallState and the
// keyword tables; errors are not shown here: their message texts are fetched into the kept
// texts and written to the log once it is open.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Parses a non-empty command-line tail: -e, -r FILE, -l PATH, -p EDITION (each also as -E,
// /e, /E ...). With -r, reads the response file. Ends by selecting the Runtime Kit when no
// edition other than the Web Connection was named.
void ParseCommandLine(SetupRun& run, const std::string& tail);

// Reads a response file into the keyword tables (and COMP, DOCS, ODBC_DM). Clears
// ResponseFileValid with a kept text when it cannot be opened or read or names no keyword.
void ReadResponseFile(SetupRun& run, const std::string& path);

// One response-file line, as the reader splits it: key in upper case and value with
// trailing blanks removed. False for a comment or an empty line.
bool SplitResponseLine(const std::string& line, std::string& key, std::string& value);

// The command-line tail after the program's own name: a quoted name is skipped up to its
// closing quote, an unquoted one up to the first blank; leading blanks are skipped.
std::string CommandLineTail(const char* commandLine);

}  // namespace qx7::setup
