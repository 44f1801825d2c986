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

}  // namespace qx7::setup
