/*
 * Checks the line parser with a table of short lines and then with a value longer than the field
 * limit. The table runs through ParseSetLine; the long value goes through both functions to show
 * where they differ.
 */
#include "setup/base/set_line.h"

#include <gtest/gtest.h>

namespace qx7::setup {
namespace {

struct SetLineCase {
  const char* line;
  bool setting;
  const char* name;
  const char* value;
};

const SetLineCase kCases[] = {
    {"SET PATH=C:\\DOS", true, "PATH", "C:\\DOS"},
    {"set Path = C:\\DOS", true, "Path", "C:\\DOS"},
    {"PATH C:\\DOS", true, "PATH", "C:\\DOS"},
    {"PATH=C:\\DOS;%PATH%", true, "PATH", "C:\\DOS;%PATH%"},
    {"ECHO OFF", true, "ECHO", "OFF"},
    {"REM SET X=1", false, "", ""},
    {"rem x", false, "", ""},
    {"PAUSE", false, "", ""},
    {"", false, "", ""},
    {"   VALUE = \"x\"  \n\n", true, "VALUE", "\"x\"  "},  // trailing blanks kept, line feeds gone
    {"SETX=1", true, "SETX", "1"},                          // "SET" without a blank is a name
    {"REMARK=2", true, "REMARK", "2"},
    {"NAME=", true, "NAME", ""},
};

class ParseSetLineTest : public ::testing::TestWithParam<SetLineCase> {};

TEST_P(ParseSetLineTest, SplitsAsTheBootFilesAndTemplatesNeed) {
  const auto& c = GetParam();
  // The "-" marks a field the parser did not write: for "NAME=" the value must become empty, not
  // stay "-".
  std::string line = c.line, name = "-", value = "-";
  // A wrong verdict ends the case here, before the fields are compared.
  ASSERT_EQ(ParseSetLine(line, name, value), c.setting) << c.line;
  if (c.setting) {
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
}

// The index gives each case a unique name; the lines themselves contain characters that test names
// may not have.
std::string LineName(const ::testing::TestParamInfo<SetLineCase>& p) { return "Line" + std::to_string(p.index); }

INSTANTIATE_TEST_SUITE_P(Lines, ParseSetLineTest, ::testing::ValuesIn(kCases), LineName);

// The status file cuts fields at 255 characters; the boot files write lines back and take
// them whole.
TEST(ParseWholeSetLine, KeepsLongNamesAndValuesWhole) {
  // Three characters plus 400 make 403, well over the limit of 255.
  const std::string value = "C:\\" + std::string(400, 'V');
  std::string line = "SET PATH=" + value + "\n", name, parsed;
  ASSERT_TRUE(ParseWholeSetLine(line, name, parsed));
  EXPECT_EQ(name, "PATH");
  EXPECT_EQ(parsed, value);
  // Set afresh, because the call above removed the line feed from line.
  line = "SET PATH=" + value;
  ASSERT_TRUE(ParseSetLine(line, name, parsed));
  // Only the first 255 of the 403 characters remain.
  EXPECT_EQ(parsed.size(), 255u);
  // Lifting the length limit does not change which lines are settings.
  line = "REM SET PATH=" + value;
  EXPECT_FALSE(ParseWholeSetLine(line, name, parsed));
}

}  // namespace
}  // namespace qx7::setup
