// Code pages of the machine, for the machine's own code (paths, environment, messages).
// The ANSI code page is machine.ini's; the OEM page is the one Windows pairs with it.
// Single-byte pages 1252 and 437 use tables of ours; the double-byte pages 932, 936, 949 and
// 950 convert through the host's iconv, one character (one or two bytes) at a time, with
// the lead-byte ranges of Windows deciding where a character ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx7::machine {

unsigned MachineAnsiCodePage();
unsigned MachineOemCodePage();
// The OEM code page Windows pairs with an ANSI one (437 for 1252, 932 for 932 ...).
unsigned OemCodePageFor(unsigned ansiCodePage);
// CP_ACP, CP_OEMCP and CP_THREAD_ACP resolved to a number; 0 for a page we do not have.
unsigned ResolveCodePage(unsigned codePage);
bool IsSupportedCodePage(unsigned codePage);
bool IsDbcsCodePage(unsigned codePage);
bool IsLeadByteOf(unsigned codePage, unsigned char c);
// Bytes the character at text[at] takes in the machine's ANSI code page: 2 for a lead byte
// followed by another byte, else 1. Path code walks with it, so that the second byte of a
// double-byte character (0x5C, 0x7C ... on code page 932) is never taken for "\" or "|".
size_t AnsiCharLength(std::string_view text, size_t at);
// The parts of path between one-byte separators sep, walking characters as above.
std::vector<std::string> SplitAnsiPath(std::string_view path, char sep);
// Whether the last character of text is the one-byte character c.
bool EndsWithAnsiChar(std::string_view text, char c);

// Decodes text of a resolved code page. Returns false on the first invalid sequence when
// strict; otherwise an invalid sequence becomes the page's default character.
bool DecodeCodePage(unsigned codePage, std::string_view text, std::u16string& out, bool strict);
// Encodes UTF-16 into a resolved code page, using best-fit characters and then defaultChar
// for what the page lacks (usedDefault tells whether it was needed). UTF-8 never needs it.
std::string EncodeCodePage(unsigned codePage, std::u16string_view text, char defaultChar,
                           bool bestFit, bool* usedDefault);

}  // namespace qx7::machine
