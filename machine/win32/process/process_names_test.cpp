// How a command line names its program, how it splits into words, and the handover encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/process/process_internal.h"

namespace qx7::machine {
namespace {

// Checks the text side of starting a program: which files a command line can name, how it splits
// into words and joins again, and how the handover is packed and unpacked. The two tables pair a
// command line with the expected list, and a parameterised test runs once per row; the remaining
// tests call the functions directly. No machine is booted and no file is touched, since the
// functions under test work on their arguments alone.
struct CandidateCase {
  const char* name;
  const char* commandLine;
  std::vector<std::string> candidates;
};

// The order within a row matters, as the candidates are compared as a list, shortest first.
// "setup.com -q" stays as it is because the text after the last separator holds a dot, while in
// "setup.com /q" the slash counts as a separator, leaving "q", which has no dot and gets ".exe".
const CandidateCase kCandidateCases[] = {
    {"BareNameGetsExe", "notepad", {"notepad.exe"}},
    {"ExtensionKept", "notepad.exe", {"notepad.exe"}},
    {"OtherExtensionKept", "setup.com -q", {"setup.com", "setup.com -q"}},
    {"SlashSeparatesToo", "setup.com /q", {"setup.com", "setup.com /q.exe"}},
    {"ArgumentsGiveLongerCandidates", "notepad readme.txt", {"notepad.exe", "notepad readme.txt"}},
    // Unquoted blanks: Windows tries each prefix in turn, so C:\Program.exe comes first.
    {"UnquotedBlanksTriedInTurn",
     "C:\\Program Files\\ZOR\\setup -s",
     {"C:\\Program.exe", "C:\\Program Files\\ZOR\\setup.exe", "C:\\Program Files\\ZOR\\setup -s.exe"}},
    {"QuotedIsOneCandidate", "\"C:\\Program Files\\ZOR\\setup.exe\" -s", {"C:\\Program Files\\ZOR\\setup.exe"}},
    {"QuotedWithoutExtension", "\"C:\\Program Files\\ZOR\\setup\" -s", {"C:\\Program Files\\ZOR\\setup.exe"}},
    {"UnclosedQuoteRunsToTheEnd", "\"C:\\A B\\x", {"C:\\A B\\x.exe"}},
    {"LeadingAndRepeatedBlanks", "  prog   a ", {"prog.exe", "prog   a.exe"}},
    {"DotInFolderIsNoExtension", "C:\\V1.2\\prog", {"C:\\V1.2\\prog.exe"}},
    {"TabSeparates", "prog\targ", {"prog.exe", "prog\targ.exe"}},
    {"EmptyQuotes", "\"\" x", {}},
    {"Empty", "", {}},
};

class ProgramNameCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(ProgramNameCandidates, FollowTheWindowsReadingOfTheFirstWord) {
  EXPECT_EQ(ProgramCandidates(GetParam().commandLine), GetParam().candidates);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CommandLines, ProgramNameCandidates, ::testing::ValuesIn(kCandidateCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct SplitCase {
  const char* name;
  const char* commandLine;
  std::vector<std::string> words;
};

// In BackslashesBeforeQuoteHalve the line reads p "a\\" b: the two backslashes before the quote
// become one, and the quote, not being escaped, closes the word.
const SplitCase kSplitCases[] = {
    {"Plain", "prog a b", {"prog", "a", "b"}},
    {"QuotedProgramWithBlanks", "\"C:\\Program Files\\x.exe\" -s", {"C:\\Program Files\\x.exe", "-s"}},
    // The program's name takes no escapes: a backslash before its closing quote stays.
    {"ProgramNameKeepsBackslashes", "\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},
    {"QuotedArgument", "p \"a b\" c", {"p", "a b", "c"}},
    {"QuotesInsideAWord", "p a\"b c\"d", {"p", "ab cd"}},
    {"EscapedQuote", "p a\\\"b", {"p", "a\"b"}},
    {"BackslashesBeforeQuoteHalve", "p \"a\\\\\" b", {"p", "a\\", "b"}},
    {"BackslashesElsewhereLiteral", "p C:\\dir\\file", {"p", "C:\\dir\\file"}},
    {"DoubledQuoteInsideQuotes", "p \"a\"\"b\"", {"p", "a\"b"}},
    {"EmptyQuotedArgument", "p \"\" x", {"p", "", "x"}},
    {"TrailingBlanks", "p a   ", {"p", "a"}},
};

class CommandLineWords : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineWords, SplitAsTheWindowsRuntimeDoes) {
  EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, CommandLineWords, ::testing::ValuesIn(kSplitCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineJoin, SplitsBackIntoTheSameWords) {
  // The first word of a list must hold no quote, since a program name is read without escapes and
  // could not be split back.
  const std::vector<std::vector<std::string>> lists = {
      {"prog", "a", "b"},
      {"C:\\Program Files\\x.exe", "two words", ""},
      {"p", "ends with backslash\\", "quote\"inside", "C:\\dir\\"},
      {"p", "\\\\server\\share", "back\\\\\"slash"},
  };
  for (const auto& words : lists) EXPECT_EQ(SplitCommandLine(JoinCommandLine(words)), words);
}

TEST(CommandLineArguments, SkipTheProgramName) {
  EXPECT_EQ(ArgumentsOf("notepad C:\\Program Files\\a.txt"), "C:\\Program Files\\a.txt");
  EXPECT_EQ(ArgumentsOf("\"C:\\A B\\notepad.exe\"   x"), "x");
  EXPECT_EQ(ArgumentsOf("  notepad"), "");
}

TEST(NameShape, DirectoryAndExtension) {
  EXPECT_TRUE(HasDirectory("C:x.exe"));
  EXPECT_TRUE(HasDirectory("sub\\x.exe"));
  EXPECT_TRUE(HasDirectory("sub/x.exe"));
  EXPECT_FALSE(HasDirectory("x.exe"));
  EXPECT_TRUE(HasExtension("x.dll"));
  EXPECT_TRUE(HasExtension("x."));
  EXPECT_FALSE(HasExtension("C:\\v1.0\\x"));
  EXPECT_FALSE(HasExtension("x"));
}

TEST(HandoverData, SurvivesEncodingWithEveryField) {
  // The length is given because the block holds NULs: 4 bytes for the first entry, 6 for the
  // second and 1 for the end make 11.
  Handover h{"C:\\WINNT\\notepad.exe", "notepad \"a b.txt\"", "C:\\TEMP", std::string("A=1\0B=x y\0\0", 11)};
  auto back = DecodeHandover(EncodeHandover(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->programPath, h.programPath);
  EXPECT_EQ(back->commandLine, h.commandLine);
  EXPECT_EQ(back->currentDirectory, h.currentDirectory);
  EXPECT_EQ(back->environmentBlock, h.environmentBlock);

  Handover empty;
  auto emptyBack = DecodeHandover(EncodeHandover(empty));
  ASSERT_TRUE(emptyBack);
  EXPECT_EQ(emptyBack->commandLine, "");
}

TEST(HandoverData, RejectsForeignOrCutData) {
  EXPECT_FALSE(DecodeHandover(""));
  EXPECT_FALSE(DecodeHandover(std::string("XYZ\0a\0b\0c\0", 10)));
  // The encoding starts with the five-byte tag, a NUL, "p" and a NUL, so eight bytes hold the
  // program path whole and end before the command line.
  std::string cut = EncodeHandover({"p", "c", "d", std::string("\0\0", 2)});
  EXPECT_FALSE(DecodeHandover(cut.substr(0, 8)));
}

}  // namespace
}  // namespace qx7::machine
