/*
 * Parses the string table source into entries sorted by id and answers lookups by id.
 * ReadStringTable loads the file and passes its text to ParseStringTable, which parses line by
 * line, sorts, and refuses repeated ids before it builds a StringTable. Find depends on that
 * order, Load turns its null into an empty string, and LoadJoined calls Load repeatedly. A fault
 * leaves by a thrown SourceError, so a caller gets a whole table or none.
 */
#include "string_table_source.h"

#include <algorithm>

#include "text_source.h"

namespace qx7::messages {
namespace {

constexpr int kJoinedContinuations = 8;

StringTableEntry ParseEntry(std::string_view line, int lineNo, const std::string& fileName) {
  size_t pos = 0;
  uint64_t id = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    id = id * 10 + static_cast<uint64_t>(line[pos] - '0');
    // Checking after each digit keeps id at 65535 or less before the next multiplication, so a
    // long run of digits cannot overflow: "65536" fails when 6553 * 10 + 6 is formed.
    if (id > kMaxStringId) {
      throw SourceError(fileName, lineNo,
                        "string id above " + std::to_string(kMaxStringId));
    }
    ++pos;
  }
  if (pos == 0) throw SourceError(fileName, lineNo, "expected a decimal string id");
  if (id == 0) throw SourceError(fileName, lineNo, "0 is not a string id");
  size_t quote = line.find_first_not_of(" \t", pos);
  // In 12"text" both quote and pos are 2, which means no blank follows the id. The npos test must
  // come before line[quote] is read.
  if (quote == pos || quote == std::string_view::npos || line[quote] != '"') {
    throw SourceError(fileName, lineNo,
                      "expected blanks and the text in double quotes after the id");
  }
  std::string text;
  size_t i = quote + 1;
  bool closed = false;
  while (i < line.size()) {
    if (line[i] == '"') {
      // A doubled quote adds one quote and skips two characters; a single one closes the text. For
      // "" the first quote seen is already the closing one, so the text is empty.
      if (i + 1 < line.size() && line[i + 1] == '"') {
        text += '"';
        i += 2;
        continue;
      }
      closed = true;
      ++i;
      break;
    }
    text += line[i++];
  }
  if (!closed) throw SourceError(fileName, lineNo, "the text has no closing quote");
  if (!TrimBlanks(line.substr(i)).empty()) {
    throw SourceError(fileName, lineNo, "unexpected characters after the closing quote");
  }
  if (FindControlCharacter(text) != std::string::npos) {
    throw SourceError(fileName, lineNo, "control character in the text");
  }
  if (text.size() > kMaxStringLength) {
    throw SourceError(fileName, lineNo,
                      "the text has " + std::to_string(text.size()) +
                          " characters, more than " + std::to_string(kMaxStringLength));
  }
  return StringTableEntry{static_cast<uint32_t>(id), std::move(text), lineNo};
}

}  // namespace

StringTable::StringTable(std::vector<StringTableEntry> entries) : entries_(std::move(entries)) {}

const std::string* StringTable::Find(uint32_t id) const {
  // The binary search needs entries_ in ascending id order; the constructor does not sort.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const StringTableEntry& e, uint32_t v) { return e.id < v; });
  if (it == entries_.end() || it->id != id) return nullptr;
  return &it->text;
}

std::string StringTable::Load(uint32_t id) const {
  const std::string* text = Find(id);
  return text ? *text : std::string();
}

std::string StringTable::LoadJoined(uint32_t id) const {
  // An empty first text does not stop the loop: with only 11 "b" present, id 10 gives " b".
  std::string joined = Load(id);
  for (int k = 1; k <= kJoinedContinuations; ++k) {
    std::string next = Load(id + static_cast<uint32_t>(k));
    if (next.empty()) break;
    joined += ' ';
    joined += next;
  }
  return joined;
}

StringTable ParseStringTable(std::string_view source, const std::string& fileName) {
  std::vector<StringTableEntry> entries;
  std::vector<std::string_view> lines = SplitSourceLines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = TrimBlanks(lines[i]);
    if (line.empty() || IsCommentLine(line)) continue;
    entries.push_back(ParseEntry(line, static_cast<int>(i + 1), fileName));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  // Sorting has made equal ids neighbours, so comparing pairs finds every repeat. The error is
  // placed on the later line and names the earlier one.
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].id == entries[i - 1].id) {
      throw SourceError(fileName, std::max(entries[i].line, entries[i - 1].line),
                        "string " + std::to_string(entries[i].id) +
                            " is already defined on line " +
                            std::to_string(std::min(entries[i].line, entries[i - 1].line)));
    }
  }
  return StringTable(std::move(entries));
}

StringTable ReadStringTable(const std::string& path) {
  return ParseStringTable(ReadSourceFile(path), path);
}

}  // namespace qx7::messages
