// The readers of the message catalogue and string table sources, and the build step.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "message_catalogue_source.h"
#include "string_table_source.h"
#include "text_source.h"

namespace qx7::messages {
namespace {

// ---- message catalogue -------------------------------------------------------------------

TEST(MessageIdentifier, TakesTheLowWordAndTheSeverity) {
  EXPECT_EQ(MessageIdentifier(0x40000113), "QX70113I");
  EXPECT_EQ(MessageIdentifier(0xC0000063), "QX70063E");
  EXPECT_EQ(MessageIdentifier(0x4000ABCD), "QX7ABCDI");
  EXPECT_EQ(MessageIdentifier(0x8000000F), "QX7000FW");
  EXPECT_EQ(MessageIdentifier(0x0000006E), "QX7006EI");
}

TEST(MessageCatalogueSource, ReadsBlocksJoinsLinesAndSortsByNumber) {
  const char* source =
      "# heading comment\r\n"
      "\r\n"
      "0xC0000063\r\n"
      "  QX70063E First line   \r\n"
      "# a comment inside the block\r\n"
      "\tsecond line.\r\n"
      "\r\n"
      "\r\n"
      "0x40000004\n"
      "QX70004I Windows %1.%2 and 100%%.";  // no line end at the end of the file
  auto messages = ParseMessageCatalogue(source, "m.txt");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].number, 0x40000004u);
  EXPECT_EQ(messages[0].text, "QX70004I Windows %1.%2 and 100%%.");
  EXPECT_EQ(messages[0].line, 9);
  EXPECT_EQ(messages[1].number, 0xC0000063u);
  // Blanks at the ends of both lines are dropped and one blank joins them. The comment between
  // them neither ends the block nor leaves a trace.
  EXPECT_EQ(messages[1].text, "QX70063E First line second line.");
  EXPECT_EQ(ArgumentsUsed(messages[0].text), 0x3u);
}

TEST(MessageCatalogueSource, LowerCaseHexDigitsAreAccepted) {
  auto messages = ParseMessageCatalogue("0x4000011a\nQX7011AI Done.\n", "m.txt");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].number, 0x4000011Au);
}

TEST(ArgumentsUsed, SeesOnlyRealMarkers) {
  // Bit n - 1 stands for %n, so %1 gives 0x01 and %5 gives 0x10. Percent pairs are consumed from
  // the left: "%%1" is a literal percent and a 1, while "%%%3" is a literal percent followed by
  // the marker %3.
  EXPECT_EQ(ArgumentsUsed("%1 %5"), 0x11u);
  EXPECT_EQ(ArgumentsUsed("%%1 100%%"), 0u);
  EXPECT_EQ(ArgumentsUsed("%%%3"), 0x4u);
}

// One faulty source and the error it must cause, used for both the catalogue and the string table;
// line is where the error must point, counted from 1.
struct BadSource {
  const char* name;
  const char* source;
  int line;
  const char* fragment;  // part of the message
};

class MessageCatalogueFaults : public ::testing::TestWithParam<BadSource> {};

TEST_P(MessageCatalogueFaults, NameTheFileTheLineAndTheFault) {
  const BadSource& c = GetParam();
  try {
    ParseMessageCatalogue(c.source, "cat.txt");
    // Reached only when the parser throws nothing. An exception of another type is not caught here
    // and fails the test through GoogleTest.
    FAIL() << "accepted";
  } catch (const SourceError& e) {
    EXPECT_EQ(e.file(), "cat.txt");
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_NE(e.message().find(c.fragment), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("cat.txt:" + std::to_string(c.line) + ": ", 0), 0u);
  }
}

const BadSource kCatalogueFaults[] = {
    {"TextWithoutNumber", "QX70004I Text.\n", 1, "expected a message number"},
    {"ShortNumber", "0x4000004\nQX70004I Text.\n", 1, "expected a message number"},
    {"NumberWithoutText", "0x40000004\n\n0x40000005\nQX70005I T.\n", 2, "has no text"},
    {"NumberAtEndOfFile", "0x40000004\nQX70004I T.\n\n0x40000005\n", 5, "has no text"},
    {"WrongIdentifier", "0x40000004\nQX70005I Text.\n", 1, "\"QX70004I \""},
    {"WrongSeverityLetter", "0xC0000063\nQX70063I Text.\n", 1, "\"QX70063E \""},
    {"IdentifierAlone", "0x40000004\nQX70004I\n", 1, "must start with"},
    {"MarkerSix", "0x40000004\nQX70004I Text %6.\n", 1, "'%'"},
    {"MarkerZero", "0x40000004\nQX70004I Text %0.\n", 1, "'%'"},
    {"PercentAtEnd", "0x40000004\nQX70004I 100%\n", 1, "'%'"},
    {"ControlCharacter", "0x40000004\nQX70004I A\001B\n", 1, "control character"},
    {"Repeated", "0x40000004\nQX70004I A.\n\n0x40000004\nQX70004I B.\n", 4,
     "already defined on line 1"},
};

// GoogleTest needs these names to be unique within the suite and made of letters, digits and
// underscores, so a new row's name must follow that too.
INSTANTIATE_TEST_SUITE_P(Faults, MessageCatalogueFaults, ::testing::ValuesIn(kCatalogueFaults),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MessageCatalogueSource, LongestTextIsAcceptedOneMoreIsNot) {
  // The 9 is the length of "QX70004I " with its blank, which counts towards the limit; the filler
  // brings the text to exactly the maximum.
  std::string text = "QX70004I " + std::string(kMaxMessageTextLength - 9, 'x');
  auto messages = ParseMessageCatalogue("0x40000004\n" + text + "\n", "m.txt");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text.size(), kMaxMessageTextLength);
  EXPECT_THROW(ParseMessageCatalogue("0x40000004\n" + text + "x\n", "m.txt"), SourceError);
}

// ---- string table ------------------------------------------------------------------------

TEST(StringTableSource, ReadsQuotedTextsKeepingBlanksAndQuotes) {
  const char* source =
      "# comment\r\n"
      "127 \" (installed)\"\r\n"
      "\r\n"
      "  123\t\"Target directory: \"  \r\n"
      "5 \"He said \"\"yes\"\".\"\n"
      "6 \"\"\n";
  StringTable table = ParseStringTable(source, "s.txt");
  ASSERT_EQ(table.entries().size(), 4u);
  // The source lists 127, 123, 5, 6, so finding 5 in front shows that the table was sorted.
  EXPECT_EQ(table.entries()[0].id, 5u);
  EXPECT_EQ(table.Load(127), " (installed)");
  EXPECT_EQ(table.Load(123), "Target directory: ");
  EXPECT_EQ(table.Load(5), "He said \"yes\".");
  // Find tells an empty entry (6) from a missing one (7); Load gives "" for both.
  ASSERT_NE(table.Find(6), nullptr);
  EXPECT_EQ(*table.Find(6), "");
  EXPECT_EQ(table.Find(7), nullptr);
  EXPECT_EQ(table.Load(7), "");
  EXPECT_EQ(table.entries()[0].line, 5);
}

// A fixture of its own, though the parameter type is shared, so that the rows for one parser are
// not run against the other.
class StringTableFaults : public ::testing::TestWithParam<BadSource> {};

TEST_P(StringTableFaults, NameTheFileTheLineAndTheFault) {
  const BadSource& c = GetParam();
  try {
    ParseStringTable(c.source, "str.txt");
    FAIL() << "accepted";
  } catch (const SourceError& e) {
    EXPECT_EQ(e.file(), "str.txt");
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_NE(e.message().find(c.fragment), std::string::npos) << e.what();
  }
}

const BadSource kStringFaults[] = {
    {"NoId", "\"text\"\n", 1, "decimal string id"},
    {"IdZero", "0 \"text\"\n", 1, "0 is not a string id"},
    {"IdTooLarge", "65536 \"text\"\n", 1, "above 65535"},
    {"NoBlankAfterId", "12\"text\"\n", 1, "blanks and the text"},
    {"Unquoted", "12 text\n", 1, "blanks and the text"},
    {"NoText", "# c\n12\n", 2, "blanks and the text"},
    {"Unclosed", "12 \"text\n", 1, "no closing quote"},
    {"TrailingWords", "12 \"text\" more\n", 1, "after the closing quote"},
    {"Tab", "12 \"a\tb\"\n", 1, "control character"},
    {"Repeated", "12 \"a\"\n13 \"b\"\n12 \"c\"\n", 3, "already defined on line 1"},
};

INSTANTIATE_TEST_SUITE_P(Faults, StringTableFaults, ::testing::ValuesIn(kStringFaults),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StringTableSource, LargestIdAndLongestTextAreAcceptedOneMoreIsNot) {
  std::string text(kMaxStringLength, 'x');
  // The enclosing quotes do not count towards the length. The id just above the limit is tried by
  // the IdTooLarge row.
  StringTable table = ParseStringTable("65535 \"" + text + "\"\n", "s.txt");
  EXPECT_EQ(table.Load(65535).size(), kMaxStringLength);
  EXPECT_THROW(ParseStringTable("1 \"" + text + "x\"\n", "s.txt"), SourceError);
}

// Joining as the setup does it: stops at the first empty or missing id after the first,
// and never reads more than eight ids beyond it.
struct JoinCase {
  const char* name;
  const char* source;
  const char* expected;
};

class JoinedText : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinedText, JoinsLikeTheSetup) {
  StringTable table = ParseStringTable(GetParam().source, "s.txt");
  // The join starts at id 10 in every row, so a new row must number its strings from there.
  EXPECT_EQ(table.LoadJoined(10), GetParam().expected);
}

// Only the continuations are tested for being empty, so an empty or missing first text leaves a
// leading blank. In NineAtMost the ids 11 to 18 are the eight continuations of 10, and the "9"
// under id 19 is left out.
const JoinCase kJoinCases[] = {
    {"Single", "10 \"a\"\n", "a"},
    {"StopsAtEmpty", "10 \"a\"\n11 \"b\"\n12 \"\"\n13 \"c\"\n", "a b"},
    {"StopsAtMissing", "10 \"a\"\n11 \"b\"\n13 \"c\"\n", "a b"},
    {"EmptyFirstGoesOn", "10 \"\"\n11 \"b\"\n", " b"},
    {"MissingFirstGoesOn", "11 \"b\"\n", " b"},
    {"NineAtMost",
     "10 \"0\"\n11 \"1\"\n12 \"2\"\n13 \"3\"\n14 \"4\"\n15 \"5\"\n16 \"6\"\n17 \"7\"\n"
     "18 \"8\"\n19 \"9\"\n",
     "0 1 2 3 4 5 6 7 8"},
};

INSTANTIATE_TEST_SUITE_P(Texts, JoinedText, ::testing::ValuesIn(kJoinCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the build step ----------------------------------------------------------------------

class TextCompiler : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = ::testing::TempDir() + name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the compiler is started. Binary mode keeps bytes and line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  int Run(const std::string& arguments, const std::string& errFile) {
    std::string command = std::string(QX7_TEXTC) + " " + arguments + " 2>" + errFile;
    int status = std::system(command.c_str());
    // A process that did not exit normally, such as one ended by a signal, gives -1, which matches
    // none of the exit codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string ReadAll(const std::string& path) { return ReadSourceFile(path); }
};

TEST_F(TextCompiler, FaultyCatalogueStopsTheBuildNamingTheLine) {
  std::string source = Write("bad_messages.txt", "0x40000004\nQX70005I Wrong.\n");
  std::string err = ::testing::TempDir() + "textc_err1.txt";
  // Exit code 1 means a fault in the source; a wrong command line gives 2.
  EXPECT_EQ(Run("messages " + source + " " + ::testing::TempDir() + "out1.cpp", err), 1);
  EXPECT_NE(ReadAll(err).find(source + ":1: "), std::string::npos) << ReadAll(err);
}

// Texts are 8-bit ANSI: a byte above 127 goes into the table as it is, as an octal escape
// that a following digit cannot extend.
TEST_F(TextCompiler, CatalogueBecomesASortedTableKeepingAnsiBytes) {
  std::string source = Write("good_messages.txt",
                             "0xC0000063\nQX70063E Second.\n\n"
                             "0x40000004\nQX70004I Caf\xE9" "1 \"%1\" 100%%.\n");
  std::string out = ::testing::TempDir() + "messages_out.cpp";
  std::string err = ::testing::TempDir() + "textc_err4.txt";
  ASSERT_EQ(Run("messages " + source + " " + out, err), 0) << ReadAll(err);
  std::string code = ReadAll(out);
  // Byte 0xE9 is 351 in octal (3 * 64 + 5 * 8 + 1 = 233). An octal escape ends after three digits,
  // so the 1 behind it stays a character of its own.
  size_t first = code.find("{0x40000004u, \"QX70004I Caf\\3511 \\\"%1\\\" 100%%.\"}");
  size_t second = code.find("{0xC0000063u, \"QX70063E Second.\"}");
  EXPECT_NE(first, std::string::npos) << code;
  EXPECT_NE(second, std::string::npos) << code;
  EXPECT_LT(first, second);
  EXPECT_NE(code.find("kQx7MessageCount = 2;"), std::string::npos);
}

TEST_F(TextCompiler, StringTableBecomesTheModuleTableWithoutEmptyEntries) {
  std::string source =
      Write("good_strings.txt", "20 \"say \"\"hi\"\" \\ ?? \"\n10 \"first\"\n11 \"\"\n");
  std::string out = ::testing::TempDir() + "strings_out.cpp";
  std::string err = ::testing::TempDir() + "textc_err2.txt";
  ASSERT_EQ(Run("strings " + source + " " + out, err), 0) << ReadAll(err);
  std::string code = ReadAll(out);
  EXPECT_NE(code.find("#include \"win32/string_table.h\""), std::string::npos);
  EXPECT_NE(code.find("extern \"C\" const Qx7StringResource QX7_STRING_TABLE[]"),
            std::string::npos);
  size_t first = code.find("{10u, \"first\"}");
  // Escaping the question marks keeps a pair of them from starting a trigraph in the generated
  // source.
  size_t second = code.find("{20u, \"say \\\"hi\\\" \\\\ \\?\\? \"}");
  size_t end = code.find("{0u, nullptr}");
  EXPECT_NE(first, std::string::npos) << code;
  EXPECT_NE(second, std::string::npos) << code;
  EXPECT_LT(first, second);
  EXPECT_LT(second, end);
  // Id 11 is in the source with an empty text; leaving it out makes it a string that does not
  // exist.
  EXPECT_EQ(code.find("{11u,"), std::string::npos);
}

TEST_F(TextCompiler, ExtraArgumentIsAUsageError) {
  // The source itself is valid, so the exit code 2 comes from the extra argument.
  std::string source = Write("sym_strings.txt", "10 \"a\"\n");
  std::string err = ::testing::TempDir() + "textc_err3.txt";
  EXPECT_EQ(Run("strings " + source + " " + ::testing::TempDir() + "o.cpp extra", err), 2);
}

}  // namespace
}  // namespace qx7::messages
