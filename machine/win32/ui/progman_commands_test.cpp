/*
 * Checks ParseCommands alone, without a machine, on two tables: texts that must give an exact list
 * of commands, and texts that must be refused with a reason.
 */
#include "win32/ui/progman_commands.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qx7::machine::progman {
namespace {

// A text and the commands it must give, names and arguments as they stand after quotes and outer
// blanks are removed.
struct GoodCase {
  const char* name;
  const char* text;
  std::vector<Command> commands;
};
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// EmptyArgumentsStay has six commas and so seven arguments, four of them empty; their places
// matter because arguments are told apart by position. EmptyParentheses gives no argument,
// QuotedEmpty one empty argument.
const GoodCase kGoodCases[] = {
    {"OneCommand", "[CreateGroup(Tools)]", {{"CreateGroup", {"Tools"}}}},
    {"SeveralInOneText", "[CreateGroup(Tools)][ShowGroup(Tools,1)]",
     {{"CreateGroup", {"Tools"}}, {"ShowGroup", {"Tools", "1"}}}},
    {"BlanksAroundEverything", "  [ DeleteGroup ( Old Tools , 1 ) ]\r\n [ShowGroup(Tools, 1)] ",
     {{"DeleteGroup", {"Old Tools", "1"}}, {"ShowGroup", {"Tools", "1"}}}},
    {"QuotedKeepsCommasAndBrackets", "[AddItem(\"C:\\Q X\\a.exe x,y\", \"Run [it] (now)\")]",
     {{"AddItem", {"C:\\Q X\\a.exe x,y", "Run [it] (now)"}}}},
    {"QuotedKeepsItsBlanks", "[CreateGroup(\"  padded  \")]", {{"CreateGroup", {"  padded  "}}}},
    {"EmptyArgumentsStay", "[AddItem(C:\\A.EXE,Title,,,,,C:\\WORK)]",
     {{"AddItem", {"C:\\A.EXE", "Title", "", "", "", "", "C:\\WORK"}}}},
    {"EmptyParentheses", "[Reload()]", {{"Reload", {}}}},
    {"NoParentheses", "[ExitProgman]", {{"ExitProgman", {}}}},
    {"QuotedEmpty", "[DeleteItem(\"\")]", {{"DeleteItem", {""}}}},
};

class ParseGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParseGood, GivesTheCommandsInOrder) {
  std::vector<Command> got;
  ASSERT_EQ(ParseCommands(GetParam().text, got), "");
  // Has to be an ASSERT: the loop indexes both lists by the size of the first.
  ASSERT_EQ(got.size(), GetParam().commands.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, GetParam().commands[i].name) << i;
    EXPECT_EQ(got[i].args, GetParam().commands[i].args) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseGood, ::testing::ValuesIn(kGoodCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct BadCase {
  const char* name;
  const char* text;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// TextBetweenCommands and SecondCommandCut fail only after a complete first command, which makes
// them the rows where a partial result could leak out. The reason itself is not compared, only
// that there is one.
const BadCase kBadCases[] = {
    {"Empty", ""},
    {"OnlyBlanks", "   "},
    {"NoBrackets", "CreateGroup(Tools)"},
    {"TextBetweenCommands", "[CreateGroup(A)] and [ShowGroup(A,1)]"},
    {"NoClosingBracket", "[CreateGroup(Tools)"},
    {"NoClosingParenthesis", "[CreateGroup(Tools]"},
    {"NoName", "[(Tools)]"},
    {"UnterminatedQuote", "[CreateGroup(\"Tools)]"},
    {"TextAfterQuote", "[CreateGroup(\"Tools\" extra)]"},
    {"QuoteInsideUnquoted", "[CreateGroup(To\"ols\")]"},
    {"BracketInsideUnquoted", "[CreateGroup(To[ols)]"},
    {"TrailingComma", "[ShowGroup(Tools,1,]"},
    {"SecondCommandCut", "[CreateGroup(A)][ShowGroup(A,1)"},
};

class ParseBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseBad, IsRefusedWithAReasonAndLeavesTheListAlone) {
  // The entry put in beforehand shows both kinds of damage, a list that was cleared and one that
  // was added to.
  std::vector<Command> got = {{"Before", {}}};
  EXPECT_NE(ParseCommands(GetParam().text, got), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Before");
}

// The prefix Texts is used for both suites; the fixture names keep their tests apart.
INSTANTIATE_TEST_SUITE_P(Texts, ParseBad, ::testing::ValuesIn(kBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::machine::progman
