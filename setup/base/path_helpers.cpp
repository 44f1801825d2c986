/*
 * Adds, removes and tests path parts for the setup, and maps names and paths to upper case. Both
 * backslash functions share one test of the final character, so they agree on what counts as a
 * trailing backslash.
 */
#include "setup/base/path_helpers.h"

#include <cstdio>
#include <vector>

#include "win32/win32.h"

namespace qx7::setup {

namespace {

// Offset of the last character of text, walking with CharNextA; npos for "".
size_t LastCharacter(const std::string& text) {
  const char* p = text.c_str();
  const char* last = nullptr;
  while (*p) {
    last = p;
    const char* next = CharNextA(p);
    // Guards against an endless loop should the step not advance.
    if (next == p) break;
    p = next;
  }
  return last ? static_cast<size_t>(last - text.c_str()) : std::string::npos;
}

bool EndsWithOneByteBackslash(const std::string& text) {
  size_t last = LastCharacter(text);
  // For a final double-byte character, last is the offset of its first byte, so last + 1 falls
  // short of the size and the text does not match.
  return last != std::string::npos && last + 1 == text.size() && text[last] == '\\';
}

}  // namespace

void AddTrailingBackslash(std::string& text) {
  if (!EndsWithOneByteBackslash(text)) text += '\\';
}

void RemoveTrailingBackslash(std::string& text) {
  if (EndsWithOneByteBackslash(text)) text.pop_back();
}

bool DriveExists(char letter) {
  char root[8];
  std::snprintf(root, sizeof root, "%c:\\", letter);
  DWORD attributes = GetFileAttributesA(root);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string UpperPath(const std::string& text) {
  // CharUpperA changes the text in place and needs a terminating null, hence the writable copy.
  std::vector<char> work(text.begin(), text.end());
  work.push_back('\0');
  CharUpperA(work.data());
  return work.data();
}

}  // namespace qx7::setup
