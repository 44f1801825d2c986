// Characters and strings: code page queries, DBCS-aware stepping, case mapping, OEM/ANSI and
// Unicode conversion, the lstr* family and wsprintfA.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/text/chars_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

using namespace qx7::machine;

namespace {

// Carries out Windows' narrow-text calls on byte strings, with the ANSI and OEM pages asked from
// the machine at the time of use, so no state is kept here between calls. Each exported function,
// directly or through ConvertText or ConvertBuffer, first builds an ApiCall from its arguments,
// gives up if faulted() is true, checks its input, and then returns through Succeed or Fail. The
// helpers in the unnamed namespace do the work behind them: case mapping, comparison in levels,
// conversion between pages by way of UTF-16, and formatting. Results that could overlap their
// input are built in a separate string or moved with memmove.
unsigned long long Ptr(const void* p) { return reinterpret_cast<unsigned long long>(p); }

std::string ArgText(const char* s) { return s ? std::string(s) : std::string("(null)"); }

// A counted text for the call log: it need not end with a zero.
std::string CountedText(const char* s, int length) {
  if (!s) return "(null)";
  // A negative length marks a zero-ended text, the same convention that the conversion and
  // comparison calls use for their length arguments.
  if (length < 0) return s;
  return std::string(s, static_cast<size_t>(length));
}

// Case mapping of the ANSI page: ASCII, and on 1252 the Latin-1 letters plus the few that
// live in 0x80-0x9F. Double-byte pages map only ASCII (their trail bytes are skipped).
unsigned char UpperOf(unsigned cp, unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (cp != 1252) return c;
  // In 1252 the two cases of these letters lie 32 apart, so 0xE9 becomes 0xC9. 0xF7 is the
  // division sign and must stay. 0xDF, the sharp s, lies outside this range and the one in
  // LowerOf, so neither changes it.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 32);
  // These three pairs lie only 16 apart: 0x9A becomes 0x8A.
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  // The capital of 0xFF lies outside the Latin-1 block, so no fixed distance fits and the pair is
  // named outright, here and in LowerOf.
  if (c == 0xFF) return 0x9F;
  return c;
}

unsigned char LowerOf(unsigned cp, unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (cp != 1252) return c;
  // Mirror of the range in UpperOf; 0xD7 is the multiplication sign, which has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
  if (c == 0x9F) return 0xFF;
  return c;
}

// Rewrites a zero-ended text in place, byte for byte, so its length never changes. The text must
// be writable and not null; CharUpperA and CharLowerA sort out null and single characters before
// they come here.
void MapCase(char* text, bool upper) {
  unsigned cp = MachineAnsiCodePage();
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    // A trail byte can have the value of an ASCII letter. In the pair 0x83 0x61, mapping the
    // second byte to 0x41 would turn it into another character, so both bytes of a pair are passed
    // over.
    if (IsLeadByteOf(cp, *p)) {
      // A lead byte right before the terminating zero has no partner; stepping over two bytes
      // would carry the loop past the end of the text.
      if (!p[1]) break;
      ++p;
      continue;
    }
    *p = upper ? UpperOf(cp, *p) : LowerOf(cp, *p);
  }
}

// Sort weight of one byte for lstrcmp: control characters, then punctuation and symbols in
// ASCII order, then digits, then letters alphabetically with case folded, then the upper
// half by byte value. This is a simplification of Windows' word sort; for ASCII names it
// orders as Windows does.
int PrimaryWeight(unsigned char c) {
  if (c < 0x20) return c;
  if (c >= '0' && c <= '9') return 0x100 + c;
  if (c >= 'a' && c <= 'z') return 0x200 + (c - 'a') * 2;
  if (c >= 'A' && c <= 'Z') return 0x200 + (c - 'A') * 2;
  if (c >= 0x80) return 0x300 + c;
  return 0x20 + c;
}

// The word sort leaves hyphens and apostrophes out of the first comparison, so that
// "co-op" sorts with "coop"; they only break ties. No trail byte of a double-byte page is
// one of them (trail bytes start at 0x40), so a byte walk finds them.
bool IsWordSortSpecial(unsigned char c) { return c == '-' || c == '\''; }

// Compares in Windows' levels: the sort weights of the characters (hyphens and apostrophes
// left out when wordSort), then case (lower case first) unless ignoreCase, then the hyphens
// and apostrophes left out: a text without them first, else by where they stand and what
// they are.
int CompareStrings(const char* a, const char* b, bool ignoreCase, bool wordSort) {
  // A null text sorts before any other, and two nulls are equal, so callers may pass their
  // pointers unchecked.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  auto skipped = [wordSort](unsigned char c) { return wordSort && IsWordSortSpecial(c); };
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  // Holds the first case difference only. It must wait until the whole text is compared, because a
  // later difference in weight outranks it: "Ab" sorts before "ac" although its first letter is
  // upper case.
  int caseTie = 0;
  for (;; ++x, ++y) {
    while (*x && skipped(*x)) ++x;
    while (*y && skipped(*y)) ++y;
    // Skipping comes before this test, so a text with nothing but hyphens or apostrophes left
    // counts as ended. "coop-" and "coop" therefore both end here and are told apart further down.
    if (!*x || !*y) {
      if (*x) return 1;
      if (*y) return -1;
      break;
    }
    int wx = PrimaryWeight(*x), wy = PrimaryWeight(*y);
    if (wx != wy) return wx < wy ? -1 : 1;
    // The weights are equal at this point, so differing bytes can only be the two cases of one
    // letter, and looking at one side is enough.
    if (!caseTie && *x != *y) {
      // Same letter in a different case: lower case sorts first.
      bool xLower = *x >= 'a' && *x <= 'z';
      caseTie = xLower ? -1 : 1;
    }
  }
  if (!ignoreCase && caseTie) return caseTie;
  // Without word sort nothing was skipped, so the weights have already settled the hyphens and
  // apostrophes.
  if (!wordSort) return 0;
  struct Special {
    // Index in the full text, with the skipped characters counted.
    size_t at;
    unsigned char c;
  };
  auto specials = [](const char* s) {
    std::vector<Special> out;
    for (size_t i = 0; s[i]; ++i)
      if (IsWordSortSpecial(static_cast<unsigned char>(s[i]))) out.push_back({i, static_cast<unsigned char>(s[i])});
    return out;
  };
  std::vector<Special> sa = specials(a), sb = specials(b);
  // The first mismatch decides. "a-b" comes before "ab-" because its hyphen stands at 1 and not 2;
  // "it's" comes before "it-s" because the apostrophe (0x27) is below the hyphen (0x2D).
  for (size_t i = 0; i < sa.size() && i < sb.size(); ++i) {
    if (sa[i].at != sb[i].at) return sa[i].at < sb[i].at ? -1 : 1;
    if (sa[i].c != sb[i].c) return sa[i].c < sb[i].c ? -1 : 1;
  }
  // One list is the start of the other, so the text with fewer of these characters goes first:
  // "coop" before "co-op".
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  return 0;
}

// Converts length bytes, zero bytes included, into out, whose size may differ from length; callers
// fit it to their buffers. What the target page cannot hold is replaced by '?' or a near match,
// and the result is true in each case.
bool ConvertBetweenPages(unsigned from, unsigned to, const char* src, size_t length, std::string& out) {
  if (from == to) {  // the double-byte pages are their own OEM pages
    out.assign(src, length);
    return true;
  }
  std::u16string wide;
  DecodeCodePage(from, std::string_view(src, length), wide, false);
  out = EncodeCodePage(to, wide, '?', true, nullptr);
  return true;
}

// The formatting of wsprintfA. Windows writes at most 1024 characters with the zero.
std::string FormatWsprintf(const char* format, va_list args) {
  // Counts the terminating zero, so at most 1023 characters are returned and a caller's buffer of
  // 1024 bytes is enough for any format.
  constexpr size_t kLimit = 1024;
  std::string out;
  for (const char* p = format; *p && out.size() < kLimit; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    // The directive is rebuilt piece by piece for snprintf with the size prefix left out. "%05ld"
    // with 42 becomes "%05d" and gives "00042".
    std::string directive = "%";
    while (*p == '-' || *p == '#' || *p == '0') directive += *p++;
    while (*p >= '0' && *p <= '9') directive += *p++;
    if (*p == '.') {
      directive += *p++;
      while (*p >= '0' && *p <= '9') directive += *p++;
    }
    if (*p == 'l' || *p == 'h') ++p;  // long and int are both 32 bits on Windows
    char conv = *p;
    // A format that ends inside a directive drops it. Leaving the loop here also keeps ++p from
    // stepping past the zero.
    if (!conv) break;
    // Longer than the limit, so when snprintf cuts a long %s or a wide field, what is lost lies
    // beyond the 1023 characters kept anyway.
    char piece[kLimit + 64];
    switch (conv) {
      case 's': {
        const char* s = va_arg(args, const char*);
        std::snprintf(piece, sizeof piece, (directive + "s").c_str(), s ? s : "(null)");
        break;
      }
      case 'c': std::snprintf(piece, sizeof piece, (directive + "c").c_str(), va_arg(args, int)); break;
      case 'd':
      case 'i': std::snprintf(piece, sizeof piece, (directive + "d").c_str(), va_arg(args, int)); break;
      case 'u': std::snprintf(piece, sizeof piece, (directive + "u").c_str(), va_arg(args, unsigned)); break;
      case 'x':
      case 'X': std::snprintf(piece, sizeof piece, (directive + conv).c_str(), va_arg(args, unsigned)); break;
      // No argument is taken here, so the directives that follow still read their own.
      default: piece[0] = conv; piece[1] = '\0'; break;  // "%%" and unknown: the character itself
    }
    out += piece;
  }
  // The loop checks the size only between pieces, so the last one may have carried the text over
  // the limit.
  if (out.size() > kLimit - 1) out.resize(kLimit - 1);
  return out;
}

// Which way an OEM/ANSI conversion goes; the pages are the machine's, read once the call's
// arguments are checked.
enum class Toward { kAnsi, kOem };
// Toward names the target, so kAnsi reads from the OEM page and kOem from the ANSI page.
unsigned FromPage(Toward t) { return t == Toward::kAnsi ? MachineOemCodePage() : MachineAnsiCodePage(); }
unsigned ToPage(Toward t) { return t == Toward::kAnsi ? MachineAnsiCodePage() : MachineOemCodePage(); }

// The OEM/ANSI conversions of a zero-ended text (function names the call): one byte per
// byte, since both pages step alike here; destination may be source.
BOOL ConvertText(const char* function, Toward toward, LPCSTR source, LPSTR destination) {
  ApiCall call(function, {{"source", Ptr(source)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!source || !destination) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // The whole result is built here before destination is touched, which is what allows a
  // conversion in place.
  std::string out;
  size_t n = std::strlen(source);
  ConvertBetweenPages(FromPage(toward), ToPage(toward), source, n, out);
  // Holds the write to exactly n + 1 bytes, whatever size the conversion gave, so a destination as
  // large as the source is enough.
  out.resize(n);
  std::memcpy(destination, out.c_str(), n + 1);
  return call.Succeed(TRUE);
}

// The same for a buffer of length bytes, zero bytes included.
BOOL ConvertBuffer(const char* function, Toward toward, LPCSTR source, LPSTR destination, DWORD length) {
  ApiCall call(function, {{"source", Ptr(source)}, {"length", length}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!source || !destination) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  std::string out;
  ConvertBetweenPages(FromPage(toward), ToPage(toward), source, length, out);
  // Copies no more than length bytes and adds no terminating zero; a length of 0 writes nothing
  // and still succeeds.
  std::memcpy(destination, out.data(), std::min<size_t>(out.size(), length));
  return call.Succeed(TRUE);
}

}  // namespace

extern "C" {

UINT WINAPI GetACP() {
  ApiCall call("GetACP");
  if (call.faulted()) return call.Fail(0u);
  return call.Succeed(MachineAnsiCodePage());
}

UINT WINAPI GetOEMCP() {
  ApiCall call("GetOEMCP");
  if (call.faulted()) return call.Fail(0u);
  return call.Succeed(MachineOemCodePage());
}

// Judges the byte by its value alone. Whether it really starts a character depends on the bytes
// before it, which is why CharPrevA walks the text instead of asking about a single byte.
BOOL WINAPI IsDBCSLeadByte(BYTE c) {
  ApiCall call("IsDBCSLeadByte", {{"c", static_cast<unsigned>(c)}});
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(IsLeadByteOf(MachineAnsiCodePage(), c) ? TRUE : FALSE);
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE c) {
  ApiCall call("IsDBCSLeadByteEx", {{"codePage", codePage}, {"c", static_cast<unsigned>(c)}});
  if (call.faulted()) return call.Fail(FALSE);
  unsigned cp = ResolveCodePage(codePage);
  // ResolveCodePage answers 0 for a page it does not accept; the conversion calls below treat that
  // in the same way.
  if (!cp) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  return call.Succeed(IsLeadByteOf(cp, c) ? TRUE : FALSE);
}

LPSTR WINAPI CharNextA(LPCSTR current) {
  ApiCall call("CharNextA", {{"current", Ptr(current)}});
  if (call.faulted()) return call.Fail(const_cast<LPSTR>(current));
  if (!current) return call.Succeed(static_cast<LPSTR>(nullptr));
  const char* p = current;
  // At the terminating zero the pointer is returned unmoved, so a loop that steps through a text
  // cannot run past its end.
  if (*p) {
    // A lead byte followed by the terminating zero is one character on its own.
    if (IsLeadByteOf(MachineAnsiCodePage(), static_cast<unsigned char>(*p)) && p[1]) ++p;
    ++p;
  }
  return call.Succeed(const_cast<LPSTR>(p));
}

LPSTR WINAPI CharPrevA(LPCSTR start, LPCSTR current) {
  ApiCall call("CharPrevA", {{"start", Ptr(start)}, {"current", Ptr(current)}});
  if (call.faulted()) return call.Fail(const_cast<LPSTR>(current));
  // There is nothing before the start, so the answer is start itself, and the walk below can rely
  // on current being greater.
  if (!start || !current || current <= start) return call.Succeed(const_cast<LPSTR>(start));
  // Walk forward from the start: only that tells lead bytes from trail bytes.
  unsigned cp = MachineAnsiCodePage();
  // prev holds the start of the last character entered. For the bytes 'A', 0x83, 0x41, 'B' on a
  // page where 0x83 is a lead byte, a current at offset 3 makes p go 0, 1, 3 and the result is
  // offset 1, not the trail byte at 2.
  const char* p = start;
  const char* prev = start;
  while (p < current && *p) {
    prev = p;
    if (IsLeadByteOf(cp, static_cast<unsigned char>(*p)) && p[1]) ++p;
    ++p;
  }
  if (p < current) prev = current - 1;  // current lies beyond the zero: step one byte
  return call.Succeed(const_cast<LPSTR>(prev));
}

LPSTR WINAPI CharUpperA(LPSTR text) {
  ApiCall call("CharUpperA", {{"text", Ptr(text)}});
  if (call.faulted()) return call.Fail(text);
  uintptr_t v = reinterpret_cast<uintptr_t>(text);
  // A value below 0x10000 is a character and not an address: 0x61 comes back as 0x41 in the
  // pointer, and nothing is read from memory. Null takes this way too and returns null, so MapCase
  // never sees it.
  if (v >> 16 == 0)
    return call.Succeed(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(UpperOf(MachineAnsiCodePage(), static_cast<unsigned char>(v)))));
  MapCase(text, true);
  return call.Succeed(text);
}

LPSTR WINAPI CharLowerA(LPSTR text) {
  ApiCall call("CharLowerA", {{"text", Ptr(text)}});
  if (call.faulted()) return call.Fail(text);
  uintptr_t v = reinterpret_cast<uintptr_t>(text);
  // The same split as in CharUpperA, and it must come before MapCase, which would read through the
  // value as an address.
  if (v >> 16 == 0)
    return call.Succeed(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(LowerOf(MachineAnsiCodePage(), static_cast<unsigned char>(v)))));
  MapCase(text, false);
  return call.Succeed(text);
}

BOOL WINAPI OemToCharBuffA(LPCSTR source, LPSTR destination, DWORD length) {
  return ConvertBuffer("OemToCharBuffA", Toward::kAnsi, source, destination, length);
}

BOOL WINAPI OemToCharA(LPCSTR source, LPSTR destination) {
  return ConvertText("OemToCharA", Toward::kAnsi, source, destination);
}

BOOL WINAPI CharToOemBuffA(LPCSTR source, LPSTR destination, DWORD length) {
  return ConvertBuffer("CharToOemBuffA", Toward::kOem, source, destination, length);
}

BOOL WINAPI CharToOemA(LPCSTR source, LPSTR destination) {
  return ConvertText("CharToOemA", Toward::kOem, source, destination);
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                               LPWSTR destination, int destinationLength) {
  ApiCall call("MultiByteToWideChar", {{"codePage", codePage}, {"flags", flags},
                                       {"source", CountedText(source, sourceLength)}, {"sourceLength", sourceLength},
                                       {"destinationLength", destinationLength}});
  if (call.faulted()) return call.Fail(0);
  // A destination length of 0 asks for the size only, so a null destination is allowed just then.
  // Source and destination must differ, as the widened text would overwrite what it is made from.
  if (!source || sourceLength == 0 || destinationLength < 0 || (destinationLength && !destination) ||
      static_cast<const void*>(source) == static_cast<const void*>(destination))
    return call.Fail(0, ERROR_INVALID_PARAMETER);
  unsigned cp = ResolveCodePage(codePage);
  if (!cp) return call.Fail(0, ERROR_INVALID_PARAMETER);
  // The flags allowed depend on the page, so it has to be resolved first. Outside UTF-8, asking
  // for precomposed and composite characters together is a contradiction and is refused.
  if (cp == CP_UTF8 ? (flags & ~MB_ERR_INVALID_CHARS) != 0
                    : (flags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) != 0 ||
                          ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)))
    return call.Fail(0, ERROR_INVALID_FLAGS);
  // With a negative length the zero is converted and counted as well: "abc" gives 4. With a given
  // length no zero is added, and the caller has to end the text itself.
  size_t n = sourceLength < 0 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  std::u16string wide;
  if (!DecodeCodePage(cp, std::string_view(source, n), wide, (flags & MB_ERR_INVALID_CHARS) != 0))
    return call.Fail(0, ERROR_NO_UNICODE_TRANSLATION);
  int needed = static_cast<int>(wide.size());
  if (destinationLength == 0) return call.Succeed(needed);
  // Nothing is written when the buffer is too small; the caller gets no partial text.
  if (needed > destinationLength) return call.Fail(0, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(destination, wide.data(), wide.size() * sizeof(WCHAR));
  return call.Succeed(needed);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                               LPSTR destination, int destinationLength, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
  ApiCall call("WideCharToMultiByte", {{"codePage", codePage}, {"flags", flags},
                                       {"sourceLength", sourceLength},
                                       {"destinationLength", destinationLength}});
  if (call.faulted()) return call.Fail(0);
  if (!source || sourceLength == 0 || destinationLength < 0 || (destinationLength && !destination) ||
      static_cast<const void*>(source) == static_cast<const void*>(destination))
    return call.Fail(0, ERROR_INVALID_PARAMETER);
  unsigned cp = ResolveCodePage(codePage);
  if (!cp) return call.Fail(0, ERROR_INVALID_PARAMETER);
  if (cp == CP_UTF8) {
    // Flags are judged before the default character, so a UTF-8 call that is wrong in both reports
    // ERROR_INVALID_FLAGS.
    if (flags) return call.Fail(0, ERROR_INVALID_FLAGS);
    if (defaultChar || usedDefaultChar) return call.Fail(0, ERROR_INVALID_PARAMETER);
  } else if (flags & ~(WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS)) {
    return call.Fail(0, ERROR_INVALID_FLAGS);
  }
  size_t n = 0;
  if (sourceLength < 0) {
    while (source[n]) ++n;
    // Takes in the terminating zero, so the output is zero-ended and the count includes it.
    ++n;
  } else {
    n = static_cast<size_t>(sourceLength);
  }
  bool used = false;
  // Only the first byte of defaultChar is used, with '?' when none is given.
  std::string out = EncodeCodePage(cp, std::u16string_view(source, n), defaultChar ? *defaultChar : '?',
                                   (flags & WC_NO_BEST_FIT_CHARS) == 0, &used);
  int needed = static_cast<int>(out.size());
  if (destinationLength == 0) {
    // A size query also tells whether the default character would be needed, so a caller can learn
    // of a loss before converting.
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
    return call.Succeed(needed);
  }
  // On this failure usedDefaultChar is left as it was, just like the destination.
  if (needed > destinationLength) return call.Fail(0, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(destination, out.data(), out.size());
  if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  return call.Succeed(needed);
}

int WINAPI lstrcmpA(LPCSTR a, LPCSTR b) {
  ApiCall call("lstrcmpA", {{"a", ArgText(a)}, {"b", ArgText(b)}});
  if (call.faulted()) return call.Fail(0);
  return call.Succeed(CompareStrings(a, b, false, true));
}

int WINAPI lstrcmpiA(LPCSTR a, LPCSTR b) {
  ApiCall call("lstrcmpiA", {{"a", ArgText(a)}, {"b", ArgText(b)}});
  if (call.faulted()) return call.Fail(0);
  return call.Succeed(CompareStrings(a, b, true, true));
}

int WINAPI CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
  ApiCall call("CompareStringA", {{"locale", locale}, {"flags", flags}, {"a", CountedText(a, aLength)},
                                  {"b", CountedText(b, bLength)}});
  if (call.faulted()) return call.Fail(0);
  if (!a || !b) return call.Fail(0, ERROR_INVALID_PARAMETER);
  constexpr DWORD kKnown = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNORESYMBOLS | NORM_IGNOREKANATYPE |
                           NORM_IGNOREWIDTH | SORT_STRINGSORT;
  if (flags & ~kKnown) return call.Fail(0, ERROR_INVALID_FLAGS);
  // The copy supplies the terminating zero that CompareStrings needs. A counted text ends at its
  // length or at its first zero, whichever comes first.
  std::string x = aLength < 0 ? std::string(a) : std::string(a, strnlen(a, static_cast<size_t>(aLength)));
  std::string y = bLength < 0 ? std::string(b) : std::string(b, strnlen(b, static_cast<size_t>(bLength)));
  // SORT_STRINGSORT weighs hyphens and apostrophes as the symbols they are.
  bool wordSort = (flags & SORT_STRINGSORT) == 0;
  // Moves -1, 0 and 1 to 1, 2 and 3, which leaves 0 free to mean failure. "co-op" against "coop"
  // gives 3 in word sort; with SORT_STRINGSORT the hyphen weighs 0x4D against 0x21C for 'o', and
  // the result is 1.
  return call.Succeed(CompareStrings(x.c_str(), y.c_str(), (flags & NORM_IGNORECASE) != 0, wordSort) + 2);
}

int WINAPI lstrlenA(LPCSTR text) {
  ApiCall call("lstrlenA", {{"text", Ptr(text)}});
  if (call.faulted()) return call.Fail(0);
  // Null counts as an empty text and is a success, unlike in the copying calls below, which fail
  // with ERROR_NOACCESS.
  return call.Succeed(text ? static_cast<int>(std::strlen(text)) : 0);
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source) {
  ApiCall call("lstrcpyA", {{"source", ArgText(source)}});
  if (call.faulted()) return call.Fail(static_cast<LPSTR>(nullptr));
  if (!destination || !source) return call.Fail(static_cast<LPSTR>(nullptr), ERROR_NOACCESS);
  // The length is taken before any byte moves, and memmove allows overlap, so shifting a text
  // within its own buffer works.
  std::memmove(destination, source, std::strlen(source) + 1);
  return call.Succeed(destination);
}

LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int size) {
  // The logged text is limited to size bytes, since the source need not have a zero within the
  // part that may be read.
  ApiCall call("lstrcpynA", {{"source", CountedText(source, source ? static_cast<int>(strnlen(source, size > 0 ? static_cast<size_t>(size) : 0)) : 0)}, {"size", size}});
  if (call.faulted()) return call.Fail(static_cast<LPSTR>(nullptr));
  if (!destination || !source) return call.Fail(static_cast<LPSTR>(nullptr), ERROR_NOACCESS);
  // With no room even for the zero, destination stays untouched and the call still succeeds.
  if (size <= 0) return call.Succeed(destination);
  size_t n = 0;
  while (n + 1 < static_cast<size_t>(size) && source[n]) ++n;
  // At most size - 1 bytes are copied so that the zero fits: "hello" with size 4 gives "hel".
  std::memmove(destination, source, n);
  destination[n] = '\0';
  return call.Succeed(destination);
}

LPSTR WINAPI lstrcatA(LPSTR destination, LPCSTR source) {
  ApiCall call("lstrcatA", {{"source", ArgText(source)}});
  if (call.faulted()) return call.Fail(static_cast<LPSTR>(nullptr));
  if (!destination || !source) return call.Fail(static_cast<LPSTR>(nullptr), ERROR_NOACCESS);
  // Both lengths are measured before the move, so a text can be appended to itself: "ab" becomes
  // "abab", given room for 5 bytes.
  std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
  return call.Succeed(destination);
}

int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  ApiCall call("wvsprintfA", {{"format", ArgText(format)}});
  if (call.faulted()) return call.Fail(0);
  if (!buffer || !format) return call.Fail(0, ERROR_NOACCESS);
  // Formatting ends before buffer is written, so an argument may point into buffer itself. The
  // value returned leaves out the terminating zero.
  std::string out = FormatWsprintf(format, args);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return call.Succeed(static_cast<int>(out.size()));
}

// Has no WINAPI because with a variable argument list only the caller knows how much to take off
// the stack. It formats directly instead of going through wvsprintfA, so just one ApiCall is made,
// under its own name.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  ApiCall call("wsprintfA", {{"format", ArgText(format)}});
  if (call.faulted()) return call.Fail(0);
  if (!buffer || !format) return call.Fail(0, ERROR_NOACCESS);
  va_list args;
  va_start(args, format);
  std::string out = FormatWsprintf(format, args);
  va_end(args);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return call.Succeed(static_cast<int>(out.size()));
}

}
