// The parser of setting lines ("SET NAME=VALUE", "NAME VALUE", "NAME=VALUE") shared by the
// status file, the web component's response file and the boot files.
#pragma once

#include <string>

namespace qx7::setup {

// Parses line (final line feeds are removed from it). True for a setting line, with name
// and value (the rest of the line, trailing blanks kept) each cut to 255 characters. A
// "REM " line, a line without a blank or "=" after its name, and an empty line are not
// setting lines. Callers compare name after upper-casing it.
bool ParseSetLine(std::string& line, std::string& name, std::string& value);
// The same without cutting name or value, for callers that write the line back.
bool ParseWholeSetLine(std::string& line, std::string& name, std::string& value);

}  // namespace qx7::setup
