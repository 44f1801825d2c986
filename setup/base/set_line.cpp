/*
 * Splits one line of text into a name and a value. Both public functions use the same parser and
 * differ only in the length at which the fields are cut. On a false result name and value are
 * untouched, but final line feeds are already gone from line.
 */
#include "setup/base/set_line.h"

namespace qx7::setup {

namespace {

constexpr size_t kFieldMax = 255;  // 256-character output buffers

// The word must be given in upper case, since only the characters of s are raised.
bool StartsWordNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t i = 0; word[i]; ++i) {
    if (at + i >= s.size()) return false;
    char c = s[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

bool Parse(std::string& line, std::string& name, std::string& value, size_t fieldMax) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  // The blank is part of the word, so "REMARK=2" is still a setting.
  if (StartsWordNoCase(line, i, "REM ")) return false;
  if (StartsWordNoCase(line, i, "SET ")) {
    i += 4;
    while (i < line.size() && line[i] == ' ') ++i;
  }
  size_t nameStart = i;
  size_t nameEnd = line.find_first_of(" =", nameStart);
  if (nameEnd == std::string::npos) return false;
  size_t eq = line.find('=', nameStart);
  size_t valueStart;
  // An equals sign wins over a blank: in "Path = C:\DOS" the name ends at the blank, but the value
  // starts after the "=".
  if (eq != std::string::npos) {
    valueStart = eq + 1;
  } else {
    // Without an "=", nameEnd was found at a blank, so this search cannot fail.
    valueStart = line.find(' ', nameStart) + 1;
  }
  while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
  name = line.substr(nameStart, nameEnd - nameStart).substr(0, fieldMax);
  value = (valueStart < line.size() ? line.substr(valueStart) : std::string()).substr(0, fieldMax);
  return true;
}

}  // namespace

bool ParseSetLine(std::string& line, std::string& name, std::string& value) {
  return Parse(line, name, value, kFieldMax);
}

bool ParseWholeSetLine(std::string& line, std::string& name, std::string& value) {
  return Parse(line, name, value, std::string::npos);
}

}  // namespace qx7::setup
