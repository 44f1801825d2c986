/*
 * Boots a machine with a chosen ANSI code page and checks the Windows text calls on it: stepping
 * through characters, OEM, ANSI and wide conversion, comparison, copying, case mapping and
 * wsprintfA. The tests share one fixture, which must boot before the first call because CP_ACP and
 * the lead bytes depend on the machine's page. Where many inputs follow one rule, they are rows of
 * a table run by a parameterized suite, so a new case is usually just a new row. High bytes are
 * written as hex escapes, which keeps the expectations independent of the source file's encoding.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_machine.h"
#include "win32/base.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

// A test calls BootWithCodePage before any text function. One that wants a second page has to shut
// the first machine down itself, as the case mapping test does.
class CodePageMachine : public testing::BareMachineTest {
 protected:
  void BootWithCodePage(unsigned cp) {
    // Set before the boot, so that the machine starts with this page.
    config_.codePage = cp;
    BootMachine();
  }
};

// ---- CharNextA over double-byte text ---------------------------------------------------
struct StepCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  unsigned codePage;
  const char* text;
  std::vector<size_t> steps;  // offsets CharNextA reaches from the start to the zero
};

// Several rows sit at the edges of the lead ranges: 0xA0 and 0xFD lie just outside those of 932,
// 0x80 just below that of 936, and 0xFE is its last value. The last offset in each row is the
// length of the text.
const StepCase kStepCases[] = {
    {"AnsiBackslashIsOneByte", 1252, "a\\b", {1, 2, 3}},
    {"AnsiHighByteIsNoLead", 1252, "\x83\x5C", {1, 2}},
    // 0x83 0x5C is one character of code page 932: its second byte is no backslash.
    {"Sjis5CAfterLead", 932, "\x83\x5C\\x", {2, 3, 4}},
    {"SjisUpperLeadRange", 932, "\xE0\x5C", {2}},
    {"SjisHalfWidthKanaIsSingle", 932, "\xB1\\", {1, 2}},
    {"SjisA0IsNoLead", 932, "\xA0\x5C", {1, 2}},
    {"SjisFDIsNoLead", 932, "\xFD\x5C", {1, 2}},
    {"SjisLeadBeforeZeroIsOneCharacter", 932, "\x83", {1}},
    {"SjisPathWithTableCharacter", 932, "C:\\\x95\x5C\\A", {1, 2, 3, 5, 6, 7}},
    {"GbkLead", 936, "\xB0\x5C\\", {2, 3}},
    {"Gbk80IsNoLead", 936, "\x80\x5C", {1, 2}},
    {"GbkFELead", 936, "\xFE\x40", {2}},
    {"UhcLead", 949, "\xB0\xA1\\", {2, 3}},
    {"Big5Lead5C", 950, "\xA4\x5C\\", {2, 3}},
};

class CharNextSteps : public CodePageMachine, public ::testing::WithParamInterface<StepCase> {};

TEST_P(CharNextSteps, StepsOverWholeCharacters) {
  const StepCase& c = GetParam();
  BootWithCodePage(c.codePage);
  std::vector<size_t> steps;
  const char* p = c.text;
  while (*p) {
    const char* next = CharNextA(p);
    // Stops the test if a call does not advance; the loop would otherwise never reach the zero.
    ASSERT_GT(next, p);
    steps.push_back(static_cast<size_t>(next - c.text));
    p = next;
  }
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(CharNextA(p), p) << "CharNextA at the terminating zero stays there";
}

// Walking back needs the start of the text, because a byte such as 0x5C does not show whether it
// is a second byte.
TEST_P(CharNextSteps, CharPrevWalksBackTheSameSteps) {
  const StepCase& c = GetParam();
  BootWithCodePage(c.codePage);
  std::vector<size_t> starts = {0};
  // The expected starts are 0 and all steps but the last, which is the zero itself: {1, 2, 3, 5,
  // 6, 7} becomes {0, 1, 2, 3, 5, 6}.
  for (size_t i = 0; i + 1 < c.steps.size(); ++i) starts.push_back(c.steps[i]);
  const char* p = c.text + std::strlen(c.text);
  std::vector<size_t> back;
  while (p > c.text) {
    p = CharPrevA(c.text, p);
    // Inserting at the front turns the backward walk into ascending order, ready to compare with
    // starts.
    back.insert(back.begin(), static_cast<size_t>(p - c.text));
  }
  EXPECT_EQ(back, starts);
  EXPECT_EQ(CharPrevA(c.text, c.text), c.text);
}

INSTANTIATE_TEST_SUITE_P(CodePages, CharNextSteps, ::testing::ValuesIn(kStepCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CodePageMachine, LeadBytesFollowTheMachineCodePage) {
  BootWithCodePage(932);
  EXPECT_TRUE(IsDBCSLeadByte(0x81));
  // 0xA0 falls between the two lead ranges of 932, 0x81 to 0x9F and 0xE0 to 0xFC.
  EXPECT_FALSE(IsDBCSLeadByte(0xA0));
  EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0xFC));
  // The Ex form goes by the page it is given, here 950 on a machine that runs 932.
  EXPECT_TRUE(IsDBCSLeadByteEx(950, 0xA4));
  EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x81));
  // An unknown page returns the same FALSE as an ordinary byte; only the last error tells them
  // apart.
  EXPECT_FALSE(IsDBCSLeadByteEx(1234, 0x81));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
}

TEST_F(CodePageMachine, WesternMachinePairsAnsiWithOem437) {
  BootWithCodePage(1252);
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 437u);
}

// ---- OEM and ANSI ---------------------------------------------------------------------
struct OemCase {
  // Unsigned, so that values from 0x80 up compare as they are written and are not sign-extended.
  unsigned char oem;
  unsigned char ansi;
};

// 437 characters that 1252 has map exactly; box drawing falls back to '-', '|' and '+'.
const OemCase kOemToAnsi[] = {{0x82, 0xE9}, {0x81, 0xFC}, {0x9C, 0xA3}, {0xE1, 0xDF}, {0xA4, 0xF1},
                              {0xF8, 0xB0}, {0xC4, '-'},  {0xB3, '|'},  {0xDA, '+'},  {0x41, 0x41}};

// By the tables, 0x82 is U+00E9, which 1252 has at 0xE9, while 0xC4 is U+2500, which 1252 lacks
// and best fit turns into '-'.
TEST_F(CodePageMachine, OemToCharMapsTheUpperHalf) {
  BootWithCodePage(1252);
  for (const auto& c : kOemToAnsi) {
    char in[2] = {static_cast<char>(c.oem), 0};
    char out[2] = {};
    ASSERT_TRUE(OemToCharA(in, out));
    EXPECT_EQ(static_cast<unsigned char>(out[0]), c.ansi) << "OEM byte " << static_cast<int>(c.oem);
  }
}

TEST_F(CodePageMachine, OemToCharWorksInPlaceAndBack) {
  BootWithCodePage(1252);
  char text[] = "C:\\\x82t\x82";  // "C:\été" in 437
  // Source and destination may be the same buffer: both pages are single-byte, so the length does
  // not change.
  ASSERT_TRUE(OemToCharA(text, text));
  EXPECT_STREQ(text, "C:\\\xE9t\xE9");
  ASSERT_TRUE(CharToOemA(text, text));
  EXPECT_STREQ(text, "C:\\\x82t\x82");
  char accented[] = "\xC0";  // A grave: not in 437, best fit
  ASSERT_TRUE(CharToOemA(accented, accented));
  EXPECT_STREQ(accented, "A");
  EXPECT_FALSE(OemToCharA(nullptr, text));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// On 932 both pages are the same, so the text must come back unchanged, including the pair 83 5C
// and the single-byte 0xB1.
TEST_F(CodePageMachine, DoubleByteMachineHasOneOemAndAnsiPage) {
  BootWithCodePage(932);
  char text[] = "C:\\\x83\x5C\xB1";
  char out[sizeof text] = {};
  ASSERT_TRUE(OemToCharA(text, out));
  EXPECT_STREQ(out, text);
  ASSERT_TRUE(CharToOemA(text, out));
  EXPECT_STREQ(out, text);
}

// Our single-byte tables agree with the host's own tables for every defined byte.
class SingleByteTables : public CodePageMachine, public ::testing::WithParamInterface<unsigned> {};

// The boot page does not matter to the result, since the page under test is passed by number.
TEST_P(SingleByteTables, AgreeWithTheHost) {
  BootWithCodePage(1252);
  unsigned cp = GetParam();
  iconv_t cd = iconv_open("UTF-16LE", cp == 437 ? "CP437" : "CP1252");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // An int, because an unsigned char would wrap from 0xFF to 0 and the loop would never end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    char16_t ours = 0;
    ASSERT_EQ(MultiByteToWideChar(cp, 0, &in, 1, reinterpret_cast<LPWSTR>(&ours), 1), 1);
    char* src = &in;
    size_t inLeft = 1;
    char outBytes[4];
    char* dst = outBytes;
    size_t outLeft = sizeof outBytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Bytes the host leaves undefined are not compared, so our C1 mappings in 1252, such as 0x81,
    // are not held against it.
    if (iconv(cd, &src, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) continue;  // undefined there
    char16_t host = static_cast<char16_t>(static_cast<unsigned char>(outBytes[0]) | (static_cast<unsigned char>(outBytes[1]) << 8));
    EXPECT_EQ(static_cast<unsigned>(ours), static_cast<unsigned>(host)) << "byte " << b;
  }
  iconv_close(cd);
}

INSTANTIATE_TEST_SUITE_P(Pages, SingleByteTables, ::testing::Values(437u, 1252u));

// ---- MultiByteToWideChar / WideCharToMultiByte ----------------------------------------
struct WideCase {
  const char* name;
  unsigned machineCodePage;
  // The page passed to the call. CP_ACP and CP_OEMCP stand for whatever machineCodePage makes
  // them: CP_OEMCP on a 1252 machine is 437.
  UINT codePage;
  const char* text;
  int length;
  std::u16string expected;  // what the conversion gives (with the zero when length is -1)
};

// Expected sizes count UTF-16 units, so the supplementary character takes two. The first row gives
// a length of 4 to keep the literal's zero, which a plain u"abc" would lose.
const WideCase kWideCases[] = {
    {"AsciiWithZero", 1252, CP_ACP, "abc", -1, std::u16string(u"abc", 4)},
    {"AsciiCounted", 1252, CP_ACP, "abc", 3, u"abc"},
    {"AnsiEuro", 1252, CP_ACP, "\x80", 1, u"\u20AC"},
    {"OemBoxDrawing", 1252, CP_OEMCP, "\xC4", 1, u"\u2500"},
    {"Utf8TwoBytes", 1252, CP_UTF8, "\xC3\xA9", 2, u"\u00E9"},
    {"Utf8Supplementary", 1252, CP_UTF8, "\xF0\x9F\x98\x80", 4, u"\xD83D\xDE00"},
    {"SjisPairIsOneCharacter", 932, CP_ACP, "\x83\x5C", 2, u"\u30BD"},
    {"SjisMixed", 932, CP_ACP, "A\x82\xA0\xB1", 4, u"A\u3042\uFF71"},
    {"Big5", 950, CP_ACP, "\xA4\x40", 2, u"\u4E00"},
};

class WideConversion : public CodePageMachine, public ::testing::WithParamInterface<WideCase> {};

// Calls each function twice, as Windows programs do: with no buffer to learn the size, then with a
// buffer of exactly that size. Both calls must report the same count.
TEST_P(WideConversion, SizeQueryThenConversion) {
  const WideCase& c = GetParam();
  BootWithCodePage(c.machineCodePage);
  int needed = MultiByteToWideChar(c.codePage, 0, c.text, c.length, nullptr, 0);
  ASSERT_EQ(needed, static_cast<int>(c.expected.size()));
  std::u16string out(static_cast<size_t>(needed), u'\0');
  ASSERT_EQ(MultiByteToWideChar(c.codePage, 0, c.text, c.length, reinterpret_cast<LPWSTR>(out.data()), needed), needed);
  EXPECT_EQ(out, c.expected);
  // And back to the same bytes.
  int bytes = WideCharToMultiByte(c.codePage, 0, reinterpret_cast<LPCWSTR>(out.data()), needed, nullptr, 0, nullptr, nullptr);
  std::string back(static_cast<size_t>(bytes), '\0');
  ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, reinterpret_cast<LPCWSTR>(out.data()), needed, back.data(), bytes, nullptr, nullptr), bytes);
  // With length -1 the zero was converted too, so it must also come back: "abc" needs 4 units and
  // returns 4 bytes.
  size_t n = c.length < 0 ? std::strlen(c.text) + 1 : static_cast<size_t>(c.length);
  EXPECT_EQ(back, std::string(c.text, n));
}

INSTANTIATE_TEST_SUITE_P(Pages, WideConversion, ::testing::ValuesIn(kWideCases),
                         [](const auto& row) { return std::string(row.param.name); });

// "abc" with its zero needs 4 units and the buffer holds 2. The call must fail without leaving a
// partial result, which the fill characters would reveal.
TEST_F(CodePageMachine, ShortWideBufferFailsAndStaysUntouched) {
  BootWithCodePage(1252);
  WCHAR out[2] = {u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[0], u'x');
  char bytes[2] = {'y', 'y'};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bytes[0], 'y');
}

struct BadConversion {
  const char* name;
  UINT codePage;
  DWORD flags;
  const char* text;
  int length;
  DWORD error;
};

// Each row has one thing wrong. A length of 0 is an error, not an empty result, and the last row
// cuts a two-byte sequence after its lead by counting only 2 bytes.
const BadConversion kBadConversions[] = {
    {"EmptySource", CP_ACP, 0, "abc", 0, ERROR_INVALID_PARAMETER},
    {"NullSource", CP_ACP, 0, nullptr, -1, ERROR_INVALID_PARAMETER},
    {"UnknownCodePage", 1234, 0, "abc", -1, ERROR_INVALID_PARAMETER},
    {"Utf8TakesNoCompositionFlags", CP_UTF8, MB_PRECOMPOSED, "abc", -1, ERROR_INVALID_FLAGS},
    {"UnknownFlag", CP_ACP, 0x80, "abc", -1, ERROR_INVALID_FLAGS},
    {"StrictUtf8Truncated", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, ERROR_NO_UNICODE_TRANSLATION},
};

class BadConversions : public CodePageMachine, public ::testing::WithParamInterface<BadConversion> {};

TEST_P(BadConversions, FailWithWindowsCodes) {
  const BadConversion& c = GetParam();
  BootWithCodePage(1252);
  // Clears the code first, so that one left by an earlier call cannot pass for the expected one.
  SetLastError(0);
  // Even a size query has to check the arguments and, in the strict row, the text itself.
  EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.text, c.length, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Arguments, BadConversions, ::testing::ValuesIn(kBadConversions),
                         [](const auto& row) { return std::string(row.param.name); });

// U+4E00 is neither in 1252 nor among the best-fit characters, so the default has to be used: '?'
// when none is given, otherwise the caller's.
TEST_F(CodePageMachine, MissingCharacterUsesTheDefaultAndSaysSo) {
  BootWithCodePage(1252);
  char out[4] = {};
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u4E00", 2, out, 4, nullptr, &used), 2);
  // A counted conversion adds no zero; the string ends here because out was zero-filled.
  EXPECT_STREQ(out, "a?");
  EXPECT_TRUE(used);
  const char star = '*';
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E00", 1, out, 4, &star, &used), 1);
  EXPECT_EQ(out[0], '*');
  // Merely passing the used pointer makes the UTF-8 call fail, though 'a' would need no default.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 4, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << "UTF-8 takes no default character";
}

// ---- lstr* ----------------------------------------------------------------------------
struct CompareCase {
  const char* a;
  const char* b;
  int sensitive;    // lstrcmpA
  int insensitive;  // lstrcmpiA
};

// Three levels decide, each only when the one before ties: the characters without hyphens and
// apostrophes, then case, then those marks. "it's" against "itself" compares "its" with "itself",
// so the shorter comes first and the apostrophe is never weighed.
const CompareCase kCompareCases[] = {
    {"a", "a", 0, 0},
    {"a", "B", -1, -1},          // letters first, case second: no ASCII order
    {"a", "A", -1, 0},           // the same letter: lower case first
    {"A", "a", 1, 0},
    {"Ab", "aC", -1, -1},        // a letter difference outweighs an earlier case difference
    {"ab", "abc", -1, -1},
    {"_", "0", -1, -1},          // punctuation sorts before digits
    {"9", "a", -1, -1},          // digits before letters
    {"Zeta", "alpha", 1, 1},
    {"", "a", -1, -1},
    // Hyphens and apostrophes are left out at first and only break ties.
    {"co-op", "coop", 1, 1},
    {"co-op", "cop", -1, -1},
    {"coop", "co-p", -1, -1},
    {"Co-op", "coop", 1, 1},
    {"co-op", "Coop", -1, 1},    // case weighs before the hyphen; without case the hyphen decides
    {"it's", "its", 1, 1},
    {"it's", "itself", -1, -1},
    {"co-op", "coo-p", -1, -1},  // both have one: the earlier one sorts first
    {"a'b", "a-b", -1, -1},      // at the same place: the apostrophe first
    {"-", "", 1, 1},
    {"co-op", "co-op", 0, 0},
};

class StringCompare : public CodePageMachine, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(StringCompare, OrdersAsWordSort) {
  const CompareCase& c = GetParam();
  BootWithCodePage(1252);
  EXPECT_EQ(lstrcmpA(c.a, c.b), c.sensitive) << c.a << " vs " << c.b;
  EXPECT_EQ(lstrcmpiA(c.a, c.b), c.insensitive) << c.a << " vs " << c.b;
  // Swapping the texts must flip the sign, so a row covers both orders.
  EXPECT_EQ(lstrcmpA(c.b, c.a), -c.sensitive);
  // CompareStringA returns 1, 2 or 3 for less, equal and greater, and keeps 0 for failure; adding
  // 2 to -1, 0 or 1 gives that result.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, c.a, -1, c.b, -1), c.sensitive + 2);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, c.a, -1, c.b, -1), c.insensitive + 2);
}

TEST_F(CodePageMachine, CompareStringTakesCountedTexts) {
  BootWithCodePage(1252);
  // The count of 3 ends both texts before they differ.
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0, "ZORXX", 3, "ZORYY", 3), CSTR_EQUAL);
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0, "ZOR", -1, "ZORA", 4), CSTR_LESS_THAN);
  // Here 0 means the call failed because of the unknown flag, not that the texts are equal.
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0x80000000u, "a", -1, "b", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, 0, nullptr, -1, "b", -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringCompare, ::testing::ValuesIn(kCompareCases));

struct StringSortCase {
  const char* a;
  const char* b;
  int result;  // CompareStringA with SORT_STRINGSORT, less 2
};

// The string sort weighs hyphens and apostrophes as symbols, before digits and letters.
const StringSortCase kStringSortCases[] = {
    {"co-op", "coop", -1},
    {"co-op", "cop", -1},
    {"it's", "its", -1},
    {"a-", "a", 1},
    {"coop", "coop", 0},
};

class StringSortCompare : public CodePageMachine, public ::testing::WithParamInterface<StringSortCase> {};

TEST_P(StringSortCompare, WeighsHyphensAsSymbols) {
  const StringSortCase& c = GetParam();
  BootWithCodePage(1252);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, c.a, -1, c.b, -1), c.result + 2) << c.a << " vs " << c.b;
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT, c.b, -1, c.a, -1), -c.result + 2);
}

INSTANTIATE_TEST_SUITE_P(Strings, StringSortCompare, ::testing::ValuesIn(kStringSortCases));

TEST_F(CodePageMachine, CopyFamilyKeepsWithinItsSize) {
  BootWithCodePage(1252);
  char buf[8] = "zzzzzzz";
  // The size counts the zero: 4 leaves room for "abc" and the zero at buf[3], so buf[4] must keep
  // its 'z'.
  EXPECT_EQ(lstrcpynA(buf, "abcdef", 4), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'z');
  EXPECT_STREQ(lstrcatA(buf, "de"), "abcde");
  EXPECT_EQ(lstrlenA(buf), 5);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_STREQ(lstrcpyA(buf, "x"), "x");
  // A null text sorts before any other and equals another null.
  EXPECT_EQ(lstrcmpA(nullptr, "a"), -1);
  EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
}

TEST_F(CodePageMachine, CaseMappingKnowsLatinOneAndSkipsTrailBytes) {
  BootWithCodePage(1252);
  // The literal is split after \xDF because a following 'e' would be read as another hex digit.
  // 0xDF has no capital in 1252 and stays, while 0xFF goes to 0x9F, not to a value 0x20 lower.
  char text[] = "stra\xDF" "e \xE9\xFF";
  EXPECT_STREQ(CharUpperA(text), "STRA\xDF" "E \xC9\x9F");
  EXPECT_STREQ(CharLowerA(text), "stra\xDF" "e \xE9\xFF");
  // A pointer value that fits in 16 bits is taken as a character, and the mapped one comes back in
  // the same form.
  EXPECT_EQ(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q'))), reinterpret_cast<LPSTR>(static_cast<uintptr_t>('Q')));
  machine::Machine::Shutdown();
  // Shutdown was called directly, so the fixture's flag is cleared by hand before the second boot.
  booted_ = false;
  BootWithCodePage(932);
  char sjis[] = "a\x83\x61z";  // 0x61 is a trail byte here, not 'a'
  EXPECT_STREQ(CharUpperA(sjis), "A\x83\x61Z");
}

TEST_F(CodePageMachine, WsprintfFormatsLikeWindows) {
  BootWithCodePage(1252);
  // Larger than the 1024-byte limit, so that the long text below is stopped by the limit while the
  // buffer still has room.
  char buf[1100];
  // The 16 is the sum of 2 + 5 + 2 + 1 + 1 characters from the arguments, four hyphens and the one
  // percent sign that %% leaves.
  EXPECT_EQ(wsprintfA(buf, "%s-%05d-%x-%lu-%c%%", "ab", 42, 255u, 7ul, 'z'), 16);
  EXPECT_STREQ(buf, "ab-00042-ff-7-z%");
  std::string longText(2000, 'x');
  EXPECT_EQ(wsprintfA(buf, "%s", longText.c_str()), 1023) << "output stops at 1024 with the zero";
}

}  // namespace
}  // namespace qx7::machine
