// Reader of the message catalogue source (medium/messages.txt), the text a translator works
// on. The build compiles it into the message library; tests read it to list the numbers.
//
// Format (docs/messages.md): one block per message, blocks separated by blank lines:
//   0x40000113
//   QX70113I There is not enough free disk space on the target drive
//   for the components you chose.
// The first line is the number, "0x" and eight hex digits. The text lines that follow are
// joined with one blank. Lines whose first non-blank character is '#' are comments.
// The text starts with its identifier and a blank (MessageIdentifier), holds %1 to %5 for
// the arguments and %% for a percent sign, and no control characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::messages {

// Longest text a catalogue entry may have as written, so that the text and its "\r\n"
// fit the setup's 256-byte message buffer with room left for short arguments.
constexpr size_t kMaxMessageTextLength = 200;

struct CatalogueMessage {
  uint32_t number = 0;
  std::string text;   // as written, markers not replaced, without the "\r\n"
  int line = 0;       // line of the number in the source
};

// The identifier a message's text starts with: "QX7", the last four hex digits of the
// number in upper case and a letter for the number's severity bits: "E" for 0xC...,
// "W" for 0x8..., "I" otherwise (0x4... information, and plain numbers).
std::string MessageIdentifier(uint32_t number);

// Bit n-1 is set when the text uses %n (n = 1..5). Ignores anything else.
unsigned ArgumentsUsed(std::string_view text);

// Parses a catalogue source. Returns the messages sorted by number. Throws SourceError
// naming fileName and the line on the first fault: a line where a number is expected that
// is not one, a message without text, a repeated number, a text without its identifier,
// a '%' that is not %1..%5 or %%, a control character, or a text longer than
// kMaxMessageTextLength.
std::vector<CatalogueMessage> ParseMessageCatalogue(std::string_view source,
                                                     const std::string& fileName);

// ReadSourceFile + ParseMessageCatalogue.
std::vector<CatalogueMessage> ReadMessageCatalogue(const std::string& path);

}  // namespace qx7::messages
