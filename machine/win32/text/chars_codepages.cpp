// Code page tables and conversions (see chars_internal.h).
#include <iconv.h>

#include <array>
#include <cerrno>
#include <unordered_map>

#include "win32/text/chars_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {

namespace {

// Upper halves (0x80-0xFF) of the single-byte pages. Bytes 1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows maps them.
constexpr std::array<char16_t, 128> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA,
    0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5,
    0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA,
    0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5,
    0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA,
    0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5,
    0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// Both directions read this one table: decoding indexes it with the byte minus 0x80 (0x82 gives
// entry 2, U+00E9), encoding searches it for the character. Moving an entry changes a byte's
// meaning both ways.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC,
    0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569,
    0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552,
    0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9,
    0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321,
    0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Best-fit replacements used when a page lacks a character: accented Latin letters lose
// their accent, Greek letters and symbols of 437 become the nearest ASCII, box drawing
// becomes '-', '|' or '+'. These are approximations of ours, chosen to stay readable.
char16_t BestFit(char16_t c) {
  // A value need not be ASCII: U+2022 gives U+00B7 and U+2310 gives U+00AC. The caller therefore
  // has to look the replacement up in the target page again, and may find that missing too.
  static const std::unordered_map<char16_t, char16_t> kFit = {
      {0x00C0, 'A'}, {0x00C1, 'A'}, {0x00C2, 'A'}, {0x00C3, 'A'}, {0x00C8, 'E'}, {0x00CA, 'E'},
      {0x00CB, 'E'}, {0x00CC, 'I'}, {0x00CD, 'I'}, {0x00CE, 'I'}, {0x00CF, 'I'}, {0x00D0, 'D'},
      {0x00D2, 'O'}, {0x00D3, 'O'}, {0x00D4, 'O'}, {0x00D5, 'O'}, {0x00D8, 'O'}, {0x00D9, 'U'},
      {0x00DA, 'U'}, {0x00DB, 'U'}, {0x00DD, 'Y'}, {0x00E3, 'a'}, {0x00F0, 'd'}, {0x00F5, 'o'},
      {0x00F8, 'o'}, {0x00FD, 'y'}, {0x00D7, 'x'}, {0x00A9, 'c'}, {0x00AE, 'R'}, {0x00B9, '1'},
      {0x00B3, '3'}, {0x00A6, '|'}, {0x00A8, '"'}, {0x00B4, '\''}, {0x00B8, ','}, {0x00AF, '-'},
      {0x00AD, '-'}, {0x0160, 'S'}, {0x0161, 's'}, {0x017D, 'Z'}, {0x017E, 'z'}, {0x0152, 'O'},
      {0x0153, 'o'}, {0x0178, 'Y'}, {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},
      {0x201C, '"'}, {0x201D, '"'}, {0x201E, '"'}, {0x2013, '-'}, {0x2014, '-'}, {0x2022, 0x00B7},
      {0x02DC, '~'}, {0x02C6, '^'}, {0x2039, '<'}, {0x203A, '>'}, {0x2122, 'T'}, {0x2026, '.'},
      {0x03B1, 'a'}, {0x0393, 'G'}, {0x03C0, 'p'}, {0x03A3, 'S'}, {0x03C3, 's'}, {0x03C4, 't'},
      {0x03A6, 'F'}, {0x0398, 'T'}, {0x03A9, 'O'}, {0x03B4, 'd'}, {0x221E, '8'}, {0x03C6, 'f'},
      {0x03B5, 'e'}, {0x2229, 'n'}, {0x2261, '='}, {0x2265, '>'}, {0x2264, '<'}, {0x2320, '('},
      {0x2321, ')'}, {0x2248, '~'}, {0x2219, 0x00B7}, {0x221A, 'v'}, {0x207F, 'n'}, {0x25A0, '#'},
      {0x20A7, 'P'}, {0x2310, 0x00AC}, {0x2591, '#'}, {0x2592, '#'}, {0x2593, '#'}, {0x2588, '#'},
      {0x2584, '#'}, {0x258C, '#'}, {0x2590, '#'}, {0x2580, '#'}};
  if (auto it = kFit.find(c); it != kFit.end()) return it->second;
  // Box drawing not in the map is sorted by shape: U+2500 and U+2550 are horizontal, U+2502 and
  // U+2551 vertical, and the rest, such as the corner U+250C, count as crossings. Block elements
  // start at U+2580, outside this range, so they need their map entries.
  if (c >= 0x2500 && c <= 0x257F) {
    static const char16_t kHorizontal[] = {0x2500, 0x2550};
    static const char16_t kVertical[] = {0x2502, 0x2551};
    for (char16_t h : kHorizontal)
      if (c == h) return '-';
    for (char16_t v : kVertical)
      if (c == v) return '|';
    return '+';
  }
  // Zero means no replacement. It cannot be confused with a real U+0000, because EncodeCodePage
  // writes ASCII directly and never asks for its fit.
  return 0;
}

// Null is what sends DecodeCodePage and EncodeCodePage to iconv instead of a table, so a page
// added here stops using iconv in both directions.
const std::array<char16_t, 128>* SingleByteTable(unsigned cp) {
  if (cp == 1252) return &kCp1252High;
  if (cp == 437) return &kCp437High;
  return nullptr;
}

// A non-null name is also what makes a double-byte page supported. The conversions pass the name
// on to iconv_open unchecked, so they need a page that ResolveCodePage has accepted.
const char* IconvName(unsigned cp) {
  switch (cp) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
  }
}

// An iconv descriptor for one conversion, closed with the object.
class Iconv {
 public:
  // iconv_open takes the target first, then the source. A failed open is kept in cd_ and shows
  // only through ok(), which callers ask before Convert.
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts one unit completely, or returns false.
  bool Convert(const char* in, size_t inBytes, std::string& out) {
    // Puts the descriptor back in its initial state, so that a unit that failed halfway cannot
    // affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[16];
    char* src = const_cast<char*>(in);
    char* dst = buf;
    size_t left = sizeof buf;
    // Input left over counts as failure as well as an error from iconv. out is assigned only after
    // this test, so it keeps its old content on false.
    if (iconv(cd_, &src, &inBytes, &dst, &left) == static_cast<size_t>(-1) || inBytes != 0) return false;
    out.assign(buf, dst);
    return true;
  }

 private:
  iconv_t cd_;
};

// Used only on the iconv path: the tables have an entry for each high byte, and UTF-8 has U+FFFD.
char16_t DefaultUnicodeChar(unsigned cp) { return cp == 932 ? 0x30FB : u'?'; }

// The low byte comes first: BD 30 becomes U+30BD. Going through unsigned char stops a byte such as
// 0xBD from being sign-extended over the high half. An odd last byte is dropped.
void AppendUtf16Le(const std::string& bytes, std::u16string& out) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

// Each pass takes one sequence: the lead byte sets the length n, the trail bytes are folded in,
// the result is range-checked, and only then is anything written. After a strict failure out still
// holds the characters before the bad one.
bool DecodeUtf8(std::string_view text, std::u16string& out, bool strict) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    // Stays 0 for bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    size_t n = 0;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      n = 4;
    }
    // Checked before the loop so that text[i + k] stays inside the text: for 61 C3, i is 1 and n
    // is 2, and 3 exceeds the size 2.
    bool valid = n > 0 && i + n <= text.size();
    for (size_t k = 1; valid && k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) valid = false;
      // Each trail byte adds six bits: C3 A9 starts as 0x03 and becomes 0xC0 | 0x29, which is
      // U+00E9.
      cp = (cp << 6) | (t & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 would give 0), surrogates (ED A0 80 would give 0xD800) and
    // values above U+10FFFF.
    if (valid && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      valid = false;
    if (!valid) {
      if (strict) return false;
      out.push_back(0xFFFD);
      // Skips one byte, not n, so that a good character after a broken lead is kept: C3 41 gives
      // U+FFFD and 'A'. A cut-off E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
      // give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return true;
}

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Reverses the split in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
      // extra step of i then passes over the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and is written as EF BF BD.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

// The result may be a page without conversions here: 1250 pairs with 852, which
// IsSupportedCodePage refuses, so CP_OEMCP then resolves to 0.
unsigned OemCodePageFor(unsigned ansi) {
  switch (ansi) {
    case 1250: return 852;
    case 1251: return 866;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    case 932:
    case 936:
    case 949:
    case 950: return ansi;
    default: return 437;
  }
}

unsigned MachineAnsiCodePage() { return Machine::Current().config().codePage; }
unsigned MachineOemCodePage() { return OemCodePageFor(MachineAnsiCodePage()); }

bool IsSupportedCodePage(unsigned cp) {
  return cp == 1252 || cp == 437 || cp == CP_UTF8 || IconvName(cp) != nullptr;
}

// Zero is both CP_ACP on the way in and "unsupported" on the way out. Resolve only once: 1234
// gives 0, and resolving that 0 again would give the machine's ANSI page.
unsigned ResolveCodePage(unsigned cp) {
  if (cp == CP_ACP || cp == CP_THREAD_ACP) cp = MachineAnsiCodePage();
  else if (cp == CP_OEMCP) cp = MachineOemCodePage();
  return IsSupportedCodePage(cp) ? cp : 0;
}

// The same four pages appear in IconvName, IsLeadByteOf and OemCodePageFor; a new double-byte page
// has to be added to all of them.
bool IsDbcsCodePage(unsigned cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// A yes holds only for a byte at the start of a character, since the same value can also be a
// second byte. On 932 the gap from 0xA0 to 0xDF keeps half-width katakana single.
bool IsLeadByteOf(unsigned cp, unsigned char c) {
  switch (cp) {
    case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case 936:
    case 949:
    case 950: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

size_t AnsiCharLength(std::string_view text, size_t at) {
  // A lead byte at the very end counts as one byte, so a walk that adds this length never passes
  // the end of the text.
  if (at + 1 >= text.size()) return 1;
  // No code page has a lead byte below 0x81: a plain ASCII byte needs no look at the machine
  // (paths are walked this way character by character).
  unsigned char c = static_cast<unsigned char>(text[at]);
  return c >= 0x81 && IsLeadByteOf(MachineAnsiCodePage(), c) ? 2 : 1;
}

// Gives one part more than there are separators, empty ones included: "\a\" split at the backslash
// gives "", "a" and "", and an empty path gives one empty part.
std::vector<std::string> SplitAnsiPath(std::string_view path, char sep) {
  std::vector<std::string> parts(1);
  size_t start = 0;  // of the part being walked
  for (size_t i = 0; i < path.size();) {
    size_t n = AnsiCharLength(path, i);
    if (n == 1 && path[i] == sep) {
      parts.back().assign(path.substr(start, i - start));
      parts.emplace_back();
      start = i + 1;
    }
    i += n;
  }
  parts.back().assign(path.substr(start));
  return parts;
}

// Walks from the start because the last byte alone cannot tell: on 932, 95 5C ends in 0x5C, but
// its last character starts at 0, and 0 + 1 is not the size 2. Empty text gives false.
bool EndsWithAnsiChar(std::string_view text, char c) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i += AnsiCharLength(text, i)) last = i;
  return last != std::string_view::npos && last + 1 == text.size() && text[last] == c;
}

bool DecodeCodePage(unsigned cp, std::string_view text, std::u16string& out, bool strict) {
  out.clear();
  if (cp == CP_UTF8) return DecodeUtf8(text, out, strict);
  if (const auto* table = SingleByteTable(cp)) {
    for (char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      out.push_back(c < 0x80 ? c : (*table)[c - 0x80]);
    }
    return true;
  }
  // If the host's iconv lacks the page, the call fails even when not strict, with out left empty.
  Iconv conv("UTF-16LE", IconvName(cp));
  if (!conv.ok()) return false;
  std::string unit;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = IsLeadByteOf(cp, c) ? 2 : 1;
    // ASCII bypasses iconv, so 0x5C becomes U+005C whatever the host's table for the page says.
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    // A lead byte that ends the text fails the length test and is treated as an invalid sequence.
    if (i + n <= text.size() && conv.Convert(text.data() + i, n, unit)) {
      AppendUtf16Le(unit, out);
    } else {
      if (strict) return false;
      out.push_back(DefaultUnicodeChar(cp));
    }
    // A bad pair is consumed whole and gives one default character; the minimum keeps a lone final
    // lead byte from stepping past the end.
    i += std::min(n, text.size() - i);
  }
  return true;
}

// Works on single UTF-16 units except for UTF-8, so on a table page a surrogate pair turns into
// two default characters.
std::string EncodeCodePage(unsigned cp, std::u16string_view text, char defaultChar, bool bestFit,
                           bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  if (cp == CP_UTF8) return EncodeUtf8(text);
  std::string out;
  const auto* table = SingleByteTable(cp);
  std::unique_ptr<Iconv> conv;
  if (!table) conv = std::make_unique<Iconv>(IconvName(cp), "UTF-16LE");
  std::string unit;
  // Appends only on success, so the caller can try again with a replacement.
  auto encodeOne = [&](char16_t c) -> bool {
    if (c < 0x80) {
      out += static_cast<char>(c);
      return true;
    }
    if (table) {
      // The index found is the byte less 0x80: U+20AC is entry 0 of 1252 and becomes 0x80.
      for (size_t k = 0; k < table->size(); ++k)
        if ((*table)[k] == c) {
          out += static_cast<char>(0x80 + k);
          return true;
        }
      return false;
    }
    char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    // If the descriptor did not open, each non-ASCII character falls through to best fit and then
    // defaultChar; no error is returned.
    if (conv && conv->ok() && conv->Convert(in, 2, unit)) {
      out += unit;
      return true;
    }
    return false;
  };
  for (char16_t c : text) {
    if (encodeOne(c)) continue;
    if (bestFit) {
      char16_t fit = BestFit(c);
      // The replacement must itself exist in the page. U+00C0 on 437 becomes 'A' and leaves
      // usedDefault false; U+4E00 has no fit and takes defaultChar.
      if (fit && encodeOne(fit)) continue;
    }
    out += defaultChar;
    if (usedDefault) *usedDefault = true;
  }
  return out;
}

}  // namespace qx7::machine
