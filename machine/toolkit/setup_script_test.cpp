/*
 * Checks the setup script reader and writer on text held in memory, without a machine. Tables of
 * cases drive the tests for field splitting, parse faults, the service level and refused file
 * lines; each row becomes a test of its own, named by its name member. Plain tests cover lookups
 * on one shared sample script and the writer, whose output is parsed again and compared. Many
 * expectations are line numbers, so adding or removing a line in a sample text shifts them.
 */
#include "toolkit/setup_script.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qx7::toolkit::FormatScriptFileLine;
using qx7::toolkit::QuoteScriptField;
using qx7::toolkit::ScriptError;
using qx7::toolkit::ScriptFile;
using qx7::toolkit::SetupScript;

// Names each row of a case table after its name member, so a failure names its row.
struct CaseName {
  // A template, so one functor serves every case type that has a name member. Names must be unique
  // within a table and hold only characters that googletest allows in test names.
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& row) const {
    return row.param.name;
  }
};

// ---- fields of one line ------------------------------------------------------------------

struct FieldCase {
  const char* name;
  const char* line;
  bool hasKey;
  // For a keyed line the key is the first entry here, as in ScriptLine.
  std::vector<std::string> fields;
};

const FieldCase kFieldCases[] = {
    {"KeyAndValues", "BIN\\qx7app.dll = BIN\\qx7app.dll, 412672, 2.1.0.117", true,
     {"BIN\\qx7app.dll", "BIN\\qx7app.dll", "412672", "2.1.0.117"}},
    {"BlanksAroundFieldsGoInnerBlanksStay", "  a b  =   c d ,\t7 ", true, {"a b", "c d", "7"}},
    {"NoKey", "one, two,three", false, {"one", "two", "three"}},
    {"QuotedCommaAndBlanks", "\"Program Files\\a, b.txt\" = \" lead.txt\", 3", true,
     {"Program Files\\a, b.txt", " lead.txt", "3"}},
    {"DoubledQuoteIsOneQuote", "k = \"say \"\"hi\"\"\"", true, {"k", "say \"hi\""}},
    {"QuotedEqualsSemicolonBrackets", "\"x=y;[z]\" = v", true, {"x=y;[z]", "v"}},
    {"CommentEndsTheLine", "k = v, 1 ; the rest, = \" is ignored", true, {"k", "v", "1"}},
    {"KeyWithNothingAfterEqualsHasOneEmptyValue", "ServiceLevel=", true, {"ServiceLevel", ""}},
    {"QuotedEmptyValue", "ServiceLevel = \"\"", true, {"ServiceLevel", ""}},
    {"EmptyFieldsBetweenCommas", "a = , ,c,", true, {"a", "", "", "c", ""}},
    {"BracketsInsideAnUnquotedField", "x[1] = y", true, {"x[1]", "y"}},
};

class ScriptFields : public testing::TestWithParam<FieldCase> {};

TEST_P(ScriptFields, SplitAsTheDialectSays) {
  const FieldCase& c = GetParam();
  SetupScript script = SetupScript::Parse(std::string("[s]\n") + c.line + "\n");
  const auto& lines = script.Section("s").lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].hasKey, c.hasKey);
  EXPECT_EQ(lines[0].fields, c.fields);
  EXPECT_EQ(lines[0].number, 2);
}

INSTANTIATE_TEST_SUITE_P(Lines, ScriptFields, testing::ValuesIn(kFieldCases),
                         CaseName());

// ---- faults, each with its line number -----------------------------------------------------

struct FaultCase {
  const char* name;
  // A view rather than a C string, because one row holds a zero byte in its text. That row gives
  // the length 12 itself, as a conversion from const char* would stop at the zero.
  std::string_view text;
  int line;
  // Part of the reason is enough, so the full wording is not pinned down.
  const char* reasonPart;
};

// Where a fault concerns a field, the expected text includes its number, counted with the key as
// field 1: in "a = b = c" the stray '=' is in field 2.
const FaultCase kFaultCases[] = {
    {"LineBeforeAnySection", "; header comment\nk = v\n", 2, "outside any section"},
    {"HeaderWithoutBracket", "[Setup\n", 1, "without ']'"},
    {"EmptySectionName", "[Setup]\n[  ]\n", 2, "empty section name"},
    {"TextAfterHeader", "[www] extra\n", 1, "after the section header"},
    {"SectionTwiceInOtherCase", "[www]\na=b\n\n[WWW]\n", 4, "given twice (first at line 1)"},
    {"UnterminatedQuote", "[s]\na = \"b, c\n", 2, "unterminated quoted field 2"},
    {"TextAfterClosingQuote", "[s]\na = \"b\"c, 1\n", 2, "after the closing quote of field 2"},
    {"QuoteInsideUnquotedField", "[s]\na = b\"c\n", 2, "inside unquoted field 2"},
    {"SecondEquals", "[s]\na = b = c\n", 2, "unquoted '=' in field 2"},
    {"EqualsAfterAComma", "[s]\na, b = c\n", 2, "unquoted '=' in field 2"},
    {"EmptyKey", "[s]\n = c\n", 2, "empty key"},
    {"ZeroByteInAKey", std::string_view("[s]\nw\0w = c\n", 12), 2, "zero byte"},
    {"CarriageReturnInsideALine", "[s]\nProduct = QX70\rLevel = 1\r\n", 2, "carriage return inside"},
};

class ScriptFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(ScriptFaults, NameTheLine) {
  const FaultCase& c = GetParam();
  try {
    SetupScript::Parse(c.text, "D:\\qx7mrv.inf");
    // Reached only if no exception was thrown. FAIL records the failure and returns; it throws no
    // ScriptError that the handler below could take for the expected one.
    FAIL() << "parsed";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), c.line);
    EXPECT_NE(e.reason().find(c.reasonPart), std::string::npos) << e.reason();
    // rfind with position 0 can match only at the start, so this checks the prefix "origin(line):
    // " of the message.
    EXPECT_EQ(std::string(e.what()).rfind("D:\\qx7mrv.inf(" + std::to_string(c.line) + "): ", 0), 0u)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ScriptFaults, testing::ValuesIn(kFaultCases),
                         CaseName());

// ---- sections, entries and fields ---------------------------------------------------------

const char kScript[] =
    "; QX7 setup script\r\n"
    "[Setup]\r\n"
    "Product = QX7\r\n"
    "ServiceLevel =\r\n"
    "\r\n"
    "[clp]\r\n"
    "BIN\\qx7.exe = BIN\\qx7.exe, 181760, 2.1.2.117\r\n"
    "   ; an indented comment\r\n"
    "MISC\\qx7clp.bnd = MISC\\qx7clp.bnd, 5120\r\n"
    "[docs]\r\n"
    "[www]\r\n"
    "\"www\\my page.htm\" = \"www\\my page.htm\", 77\r\n";

TEST(SetupScriptSections, AreFoundByNameInAnyCase) {
  SetupScript script = SetupScript::Parse(kScript);
  ASSERT_EQ(script.sections().size(), 4u);
  ASSERT_NE(script.FindSection("CLP"), nullptr);
  EXPECT_EQ(script.FindSection("CLP")->name, "clp");
  // The comment, the three lines of the [Setup] part and the blank line come first, and each of
  // the five counts.
  EXPECT_EQ(script.FindSection("clp")->number, 6);
  // The blank line before [clp] belongs to this section's text but is not stored.
  EXPECT_EQ(script.FindSection("setup")->lines.size(), 2u);
  EXPECT_EQ(script.FindSection("engn"), nullptr);
  ASSERT_NE(script.FindSection("docs"), nullptr);
  // A section with a header and no lines exists and is empty, which differs from the null result
  // for "engn".
  EXPECT_TRUE(script.FindSection("docs")->lines.empty());
}

TEST(SetupScriptSections, MissingSectionIsAnErrorForListsButNotForLookups) {
  SetupScript script = SetupScript::Parse(kScript, "qx7mrv.inf");
  EXPECT_EQ(script.FindSection("server"), nullptr);
  // Entry answers nullopt for a missing section, while the list calls below throw for the same
  // name.
  EXPECT_EQ(script.Entry("server", "x"), std::nullopt);
  try {
    script.SectionField("server", 1);
    FAIL();
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_STREQ(e.what(), "qx7mrv.inf(0): no section [server]");
  }
  EXPECT_THROW(script.SectionFiles("Server"), ScriptError);
  // An empty section gives an empty list and no error, unlike a missing one.
  EXPECT_TRUE(script.SectionField("docs", 1).empty());
}

TEST(SetupScriptSections, FieldNOfEveryLineKeepsLinesAlignedWithEmptyItems) {
  SetupScript script = SetupScript::Parse(kScript);
  EXPECT_EQ(script.SectionField("CLP", 1),
            (std::vector<std::string>{"BIN\\qx7.exe", "MISC\\qx7clp.bnd"}));
  EXPECT_EQ(script.SectionField("clp", 3), (std::vector<std::string>{"181760", "5120"}));
  // The second file has no version, and its "" keeps item i of this list on the same line as item
  // i of the others.
  EXPECT_EQ(script.SectionField("clp", 4), (std::vector<std::string>{"2.1.2.117", ""}));
  // A field number past the end of both lines still gives one item per line.
  EXPECT_EQ(script.SectionField("clp", 9), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(script.SectionField("www", 1), (std::vector<std::string>{"www\\my page.htm"}));
}

TEST(SetupScriptSections, FilesCarryTargetSourceSizeAndVersion) {
  SetupScript script = SetupScript::Parse(kScript);
  std::vector<ScriptFile> files = script.SectionFiles("clp");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].target, "BIN\\qx7.exe");
  EXPECT_EQ(files[0].source, "BIN\\qx7.exe");
  EXPECT_EQ(files[0].size, 181760u);
  EXPECT_EQ(files[0].version, "2.1.2.117");
  EXPECT_EQ(files[0].line, 7);
  EXPECT_EQ(files[1].version, "");
  EXPECT_EQ(files[1].line, 9);
}

// ---- the service level: absent, empty and given differ ------------------------------------

struct LevelCase {
  const char* name;
  const char* text;
  // Separates a missing entry (nullopt) from one that is present but empty (""), since the two
  // lead to different levels.
  std::optional<std::string> entry;
  const char* level;
};

// The empty and the absent entry are the pair to keep apart: "ServiceLevel =" delivers "", while
// no entry falls back to WR08117. "ServiceLevel, X" counts as absent because it has no '='.
const LevelCase kLevelCases[] = {
    {"EmptyEntryDeliversNone", "[Setup]\nServiceLevel =\n", "", ""},
    {"QuotedEmptyIsEmptyToo", "[setup]\nservicelevel = \"\"\n", "", ""},
    {"AbsentEntryMeansTheCorrectiveService", "[Setup]\nProduct = QX7\n", std::nullopt, "WR08117"},
    {"NoHeaderAtAll", "[www]\n", std::nullopt, "WR08117"},
    {"GivenLevel", "[Setup]\nServiceLevel = WR09001 ; next fix pack\n", "WR09001", "WR09001"},
    {"FirstEntryWins", "[Setup]\nServiceLevel = A\nServiceLevel = B\n", "A", "A"},
    {"OnlyKeyedLinesAreEntries", "[Setup]\nServiceLevel, X\n", std::nullopt, "WR08117"},
};

class ScriptServiceLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(ScriptServiceLevel, FollowsTheHeaderEntry) {
  const LevelCase& c = GetParam();
  SetupScript script = SetupScript::Parse(c.text);
  EXPECT_EQ(script.Entry("Setup", "ServiceLevel"), c.entry);
  EXPECT_EQ(script.ServiceLevel(), c.level);
}

INSTANTIATE_TEST_SUITE_P(Headers, ScriptServiceLevel, testing::ValuesIn(kLevelCases),
                         CaseName());

// ---- file lines that do not make a file ----------------------------------------------------

struct BadFileCase {
  const char* name;
  const char* line;
  const char* reasonPart;
};

// Each row parses as script text and is refused only when read as a file. The size of twenty nines
// fails at its last digit, where the value would pass 64 bits, and the quoted empty source still
// counts as a field, so it gets as far as the path check.
const BadFileCase kBadFiles[] = {
    {"TooFewFields", "BIN\\a.dll = BIN\\a.dll", "needs target, source and size"},
    {"TooManyFields", "a = a, 1, 1.0, extra", "at most 4 fields"},
    {"SizeNotANumber", "a = a, 12k", "size '12k' is not a decimal number"},
    {"NegativeSize", "a = a, -1", "not a decimal number"},
    {"SizeTooLarge", "a = a, 99999999999999999999", "too large"},
    {"AbsoluteTarget", "\\BIN\\a = a, 1", "target path '\\BIN\\a' is not relative"},
    {"DriveInSource", "a = D:\\a, 1", "source path 'D:\\a' names a drive"},
    {"DotDotStep", "BIN\\..\\..\\a = a, 1", "has a '..' step"},
    {"EmptyStep", "BIN\\\\a = a, 1", "has an empty step"},
    {"EmptySource", "a = \"\", 1", "source path '' is empty"},
    {"BadVersion", "a = a, 1, 2.x", "version '2.x'"},
    {"VersionPartTooLarge", "a = a, 1, 1.65536", "version '1.65536'"},
    {"FiveVersionParts", "a = a, 1, 1.2.3.4.5", "version"},
};

class ScriptBadFiles : public testing::TestWithParam<BadFileCase> {};

TEST_P(ScriptBadFiles, AreRefusedWithTheirLine) {
  const BadFileCase& c = GetParam();
  SetupScript script = SetupScript::Parse(std::string("[Setup]\n\n[odbc]\n") + c.line + "\n");
  try {
    // The section is written as [odbc], so this also depends on names matching in any case.
    script.SectionFiles("ODBC");
    FAIL() << "accepted";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.line(), 4);
    EXPECT_NE(e.reason().find(c.reasonPart), std::string::npos) << e.reason();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ScriptBadFiles, testing::ValuesIn(kBadFiles),
                         CaseName());

// ---- the writer: what it writes reads back the same ---------------------------------------

TEST(SetupScriptWriter, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteScriptField("BIN\\qx7app.dll"), "BIN\\qx7app.dll");
  EXPECT_EQ(QuoteScriptField("Program Files\\x"), "Program Files\\x");
  EXPECT_EQ(QuoteScriptField(""), "\"\"");
  // A leading blank has to be quoted because the reader trims bare fields.
  EXPECT_EQ(QuoteScriptField(" x"), "\" x\"");
  EXPECT_EQ(QuoteScriptField("a,b"), "\"a,b\"");
  EXPECT_EQ(QuoteScriptField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // The brackets are quoted wherever they stand in the field, although the reader takes them bare
  // inside one, as in "x[1]".
  EXPECT_EQ(QuoteScriptField("[x]"), "\"[x]\"");
  EXPECT_THROW(QuoteScriptField("a\nb"), std::invalid_argument);
}

TEST(SetupScriptWriter, FileLinesRoundTrip) {
  // The third file gathers the hard cases: a target with a semicolon, equals sign, quotes, comma
  // and brackets, a source with blanks at both ends, the largest 64-bit size and a version of one
  // part.
  const ScriptFile files[] = {
      {0, "BIN\\qx7app.dll", "BIN\\qx7app.dll", 412672, "2.1.0.117"},
      {0, "readme.txt", "readme.txt", 0, ""},
      {0, "A; B=C\\\"q\", r [1].txt", " odd, name ", 18446744073709551615ull, "1"},
  };
  std::string text = "[Setup]\nServiceLevel =\n[www]\n";
  for (const ScriptFile& f : files) text += FormatScriptFileLine(f) + "\n";
  EXPECT_EQ(FormatScriptFileLine(files[0]), "BIN\\qx7app.dll = BIN\\qx7app.dll, 412672, 2.1.0.117");
  std::vector<ScriptFile> back = SetupScript::Parse(text).SectionFiles("www");
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].target, files[i].target);
    EXPECT_EQ(back[i].source, files[i].source);
    EXPECT_EQ(back[i].size, files[i].size);
    EXPECT_EQ(back[i].version, files[i].version);
    EXPECT_EQ(back[i].line, static_cast<int>(i) + 4);
  }
}

}  // namespace
