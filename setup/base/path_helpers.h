// Path helpers shared by the setup's phases. They walk texts with the system's multi-byte
// step (CharNextA), so the second byte of a double-byte character is never taken for a
// backslash.
#pragma once

#include <string>

namespace qx7::setup {

// Appends "\" unless the last character is a one-byte backslash; "" becomes "\".
void AddTrailingBackslash(std::string& text);
// Removes one final one-byte backslash; "C:\" becomes "C:", "" stays "".
void RemoveTrailingBackslash(std::string& text);
// True when "X:\" exists and is a directory.
bool DriveExists(char letter);

// Names and keywords in upper case, byte by byte, ASCII letters only (as the C library's
// toupper in the "C" locale): what the setup compares keywords, file names and account
// names with.
std::string UpperAscii(std::string text);
// A path in upper case through the system's case mapping (CharUpperA), which knows the
// code page's double-byte characters: what a path the setup keeps in upper case goes
// through, so the second byte of a double-byte character is never changed.
std::string UpperPath(const std::string& text);

}  // namespace qx7::setup
