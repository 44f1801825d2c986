// Code pages of the machine, for the machine's own code (paths, environment, messages).
// The ANSI code page is machine.ini's; the OEM page is the one Windows pairs with it.
// Single-byte pages 1252 and 437 use tables of ours; the double-byte pages 932, 936, 949 and
// 950 convert through the host's iconv, one character (one or two bytes) at a time, with
// the lead-byte ranges of Windows deciding where a character ends.
#pragma once

#include <string>
#include <string_view>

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

// Decodes text of a resolved code page. Returns false on the first invalid sequence when
// strict; otherwise an invalid sequence becomes the page's default character.
bool DecodeCodePage(unsigned codePage, std::string_view text, std::u16string& out, bool strict);
// Encodes UTF-16 into a resolved code page, using best-fit characters and then defaultChar
// for what the page lacks (usedDefault tells whether it was needed). UTF-8 never needs it.
std::string EncodeCodePage(unsigned codePage, std::u16string_view text, char defaultChar,
                           bool bestFit, bool* usedDefault);

}  // namespace qx7::machine
