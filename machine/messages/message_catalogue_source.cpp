/*
 * Turns catalogue text into a checked list sorted by number. The parser's one state is whether a
 * message is open: if not, the next line with content must be a number; if so, lines join its text
 * until a blank line or the end of the source, when it is checked and stored. Repeated numbers are
 * looked for after sorting. The first fault throws, so a caller gets the whole catalogue or
 * nothing.
 */
#include "message_catalogue_source.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "text_source.h"

namespace qx7::messages {
namespace {

std::optional<uint32_t> ParseNumberLine(std::string_view line) {
  // The fixed length of ten leaves exactly eight digits, so value cannot overflow its 32 bits.
  if (line.size() != 10 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (char c : line.substr(2)) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

std::string HexNumber(uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", number);
  return text;
}

// Checks one finished message; throws on the first fault.
void CheckMessage(const CatalogueMessage& m, const std::string& fileName) {
  const std::string where = "message " + HexNumber(m.number);
  std::string id = MessageIdentifier(m.number);
  // The identifier has eight characters, so the shortest text that passes has ten, such as
  // "QX70113I x". The size is tested before the character after the identifier is read.
  if (m.text.compare(0, id.size(), id) != 0 || m.text.size() <= id.size() + 1 ||
      m.text[id.size()] != ' ') {
    throw SourceError(fileName, m.line,
                      where + ": the text must start with \"" + id + " \" and a sentence");
  }
  if (size_t bad = FindControlCharacter(m.text); bad != std::string::npos) {
    throw SourceError(fileName, m.line, where + ": control character in the text");
  }
  for (size_t i = 0; i < m.text.size(); ++i) {
    if (m.text[i] != '%') continue;
    // A '%' at the very end gets '\0' as its successor and is rejected like any other bad marker.
    char next = i + 1 < m.text.size() ? m.text[i + 1] : '\0';
    if (next != '%' && (next < '1' || next > '5')) {
      throw SourceError(fileName, m.line,
                        where + ": '%' must be followed by 1 to 5 or by another '%'");
    }
    // Steps over the marker's second character; otherwise the second '%' of "100%% full" would be
    // tested as a marker of its own and rejected.
    ++i;
  }
  if (m.text.size() > kMaxMessageTextLength) {
    throw SourceError(fileName, m.line,
                      where + ": the text has " + std::to_string(m.text.size()) +
                          " characters, more than " + std::to_string(kMaxMessageTextLength));
  }
}

}  // namespace

std::string MessageIdentifier(uint32_t number) {
  char text[16];
  // The top two bits choose the letter: 0x40000113 gives 1, hence 'I', and 0xC0000113 gives 3,
  // hence 'E'. Bits 16 to 29 leave no trace, so 0x40000113 and 0x40010113 share the identifier
  // QX70113I.
  char letter = (number >> 30) == 3 ? 'E' : (number >> 30) == 2 ? 'W' : 'I';
  std::snprintf(text, sizeof text, "QX7%04X%c", number & 0xFFFFu, letter);
  return text;
}

unsigned ArgumentsUsed(std::string_view text) {
  // For "%1 of %3" bits 0 and 2 are set, giving 5; a repeated marker changes nothing.
  unsigned used = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    char next = text[i + 1];
    if (next >= '1' && next <= '5') used |= 1u << (next - '1');
    ++i;  // skips the marker's second character, so "%%1" is a percent sign and a "1"
  }
  return used;
}

std::vector<CatalogueMessage> ParseMessageCatalogue(std::string_view source,
                                                     const std::string& fileName) {
  std::vector<CatalogueMessage> messages;
  std::optional<CatalogueMessage> open;
  // Does nothing when no message is open, so extra blank lines are harmless. The line passed in
  // serves only the missing-text error; the other checks report the line of the number.
  auto finish = [&](int lineNo) {
    if (!open) return;
    if (open->text.empty()) {
      throw SourceError(fileName, lineNo,
                        "message " + HexNumber(open->number) + " has no text");
    }
    CheckMessage(*open, fileName);
    messages.push_back(std::move(*open));
    // Moving the value out leaves the optional engaged, so without the reset the next block would
    // be appended to a moved-from message.
    open.reset();
  };

  std::vector<std::string_view> lines = SplitSourceLines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    std::string_view line = TrimBlanks(lines[i]);
    // Tested before the blank-line case, so a comment inside a block neither ends it nor adds to
    // its text.
    if (IsCommentLine(line)) continue;
    if (line.empty()) {
      finish(lineNo);
      continue;
    }
    // While a message is open even a line that looks like a number is text, which is why blocks
    // need a blank line between them.
    if (open) {
      if (!open->text.empty()) open->text += ' ';
      open->text += line;
      continue;
    }
    std::optional<uint32_t> number = ParseNumberLine(line);
    if (!number) {
      throw SourceError(fileName, lineNo,
                        "expected a message number: 0x and eight hex digits, alone on its line");
    }
    open = CatalogueMessage{*number, "", lineNo};
  }
  // Closes a last block that has no blank line after it.
  finish(static_cast<int>(lines.size()) + 1);

  // The message library finds a text by binary search, which needs this order. Sorting also makes
  // equal numbers neighbours, so comparing each entry with the one before it finds every repeat.
  std::stable_sort(messages.begin(), messages.end(),
                   [](const auto& a, const auto& b) { return a.number < b.number; });
  for (size_t i = 1; i < messages.size(); ++i) {
    if (messages[i].number == messages[i - 1].number) {
      throw SourceError(fileName, std::max(messages[i].line, messages[i - 1].line),
                        "message " + HexNumber(messages[i].number) +
                            " is already defined on line " +
                            std::to_string(std::min(messages[i].line, messages[i - 1].line)));
    }
  }
  return messages;
}

std::vector<CatalogueMessage> ReadMessageCatalogue(const std::string& path) {
  return ParseMessageCatalogue(ReadSourceFile(path), path);
}

}  // namespace qx7::messages
