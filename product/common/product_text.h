// Whole text files read and replaced through the machine's file calls, and INI-style
// sections read whole, for the product's libraries (the names, paths and case rules they share
// with the programs are in product_files.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/product_files.h"

namespace qx7::product {

// Reads the whole file at a Windows path into text. False with the last error of the
// failing call (ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION ...); text is then untouched.
bool ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file at path by text: a complete copy is written beside it (the name with
// its extension replaced by ".TMP") and takes the old file's place in one replacing rename
// (Windows 95: the old file is deleted and the copy renamed). False with the last error of
// the failing call; the old file is then still in place (on Windows 95 unless the last
// rename failed, which leaves the copy).
bool ReplaceWholeFile(const std::string& path, const std::string& text);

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
