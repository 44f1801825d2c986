// Reader of the string table source of the dialog library (medium/strings.txt). The dialog
// library's build compiles it into the table LoadStringA reads; tests read it to check ids.
//
// Format (docs/messages.md): one string per line, the decimal id, blanks, and the text in
// double quotes, a quote inside the text written twice:
//   127 " (installed)"
//   55 "World Wide Web Connection"
//   383 ""
// The quotes keep leading and trailing blanks that the summary lines rely on. An empty
// text is a string that does not exist (LoadStringA gives 0 for it); it marks where a text
// that continues over consecutive ids ends. Lines whose first non-blank character is '#'
// are comments; blank lines are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::messages {

// Ids run from 1 (0 ends a module's string table) to kMaxStringId (ids are 16-bit); the
// longest text fits the 256-byte buffers the setup loads strings into.
constexpr uint32_t kMaxStringId = 65535;
constexpr size_t kMaxStringLength = 255;

struct StringTableEntry {
  uint32_t id = 0;
  std::string text;
  int line = 0;
};

class StringTable {
 public:
  explicit StringTable(std::vector<StringTableEntry> entries);  // sorted by id, unique
  const std::vector<StringTableEntry>& entries() const { return entries_; }
  // The text of id; null when the table has no entry for it (an empty entry gives "").
  const std::string* Find(uint32_t id) const;
  // The text as LoadStringA gives it: "" for a missing or empty entry.
  std::string Load(uint32_t id) const;
  // The text a caller that joins consecutive strings makes: Load(id), then for k = 1..8
  // while Load(id + k) is not empty, one blank and that text.
  std::string LoadJoined(uint32_t id) const;

 private:
  std::vector<StringTableEntry> entries_;
};

// Parses a string table source. Throws SourceError naming fileName and the line on the
// first fault: no id, id 0 or an id above kMaxStringId, no quoted text, anything after the closing
// quote, a control character, a text longer than kMaxStringLength, or a repeated id.
StringTable ParseStringTable(std::string_view source, const std::string& fileName);

// ReadSourceFile + ParseStringTable.
StringTable ReadStringTable(const std::string& path);

}  // namespace qx7::messages
