// Helpers the product's programs and libraries share: whole text files read and replaced
// through the machine's file calls, INI-style sections, and ASCII case rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx7::product {

// Reads the whole file at a Windows path into text. False with the last error of the
// failing call (ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION ...); text is then untouched.
bool ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file at path by text: a complete copy is written beside it (the name with
// its extension replaced by ".TMP"), the old file is deleted and the copy renamed. False
// with the last error of the failing call; the old file is then still in place unless the
// rename itself failed, which leaves the copy.
bool ReplaceWholeFile(const std::string& path, const std::string& text);

// A path's folder: everything before its last backslash ("" when it has none). A drive
// root keeps its backslash ("C:\X" gives "C:\").
std::string FolderOf(const std::string& path);

// Joins a folder and a name with exactly one backslash between them.
std::string JoinPath(const std::string& folder, const std::string& name);

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string text);
std::string Trim(std::string_view text);

// One "key = value" line of a section; blanks around both are dropped. A line without "="
// is a key with an empty value.
struct IniEntry {
  std::string key;
  std::string value;
};

struct IniSection {
  std::string name;
  std::vector<IniEntry> entries;

  // The first entry of that key (letter case ignored), or null.
  const IniEntry* Find(std::string_view key) const;
};

// Reads INI-style text: lines end with LF or CR LF; a line whose first non-blank character
// is ';' is a comment; "[name]" opens a section; lines before the first section and blank
// lines are skipped. Sections keep the order of the text.
std::vector<IniSection> ParseIni(std::string_view text);

// The first section of that name (letter case ignored), or null.
const IniSection* FindSection(const std::vector<IniSection>& sections, std::string_view name);

}  // namespace qx7::product
