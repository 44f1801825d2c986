// The text pieces the product's programs share: the INI text they rewrite in place, levels,
// and the words of a command line.
#include "common/product_files.h"

#include <gtest/gtest.h>

namespace qx7::product {
namespace {

TEST(IniText, SetReplacesInPlaceAndKeepsEverythingElse) {
  IniText text("; made by hand\r\n[Instance]\r\nname = QX7\r\nLevel=2.0.0\r\n\r\n[Other]\r\nLevel=9\r\n");
  text.Set("INSTANCE", "level", "2.1.2");
  EXPECT_EQ(text.Text(), "; made by hand\r\n[Instance]\r\nname = QX7\r\nlevel=2.1.2\r\n\r\n[Other]\r\nLevel=9\r\n");
}

TEST(IniText, SetAddsAMissingKeyAtTheEndOfItsSectionAndAMissingSectionAtTheEnd) {
  IniText text("[Instance]\nName=QX7\n\n[Other]\nA=1\n");
  text.Set("Instance", "Class", "Server");
  text.Set("New", "B", "2");
  EXPECT_EQ(text.Text(), "[Instance]\r\nName=QX7\r\nClass=Server\r\n\r\n[Other]\r\nA=1\r\n\r\n[New]\r\nB=2\r\n");
}

TEST(IniText, GetTrimsAndSkipsCommentsAndOtherSections) {
  IniText text("[Other]\nPath=X\n[Instance]\n;Path=commented\n  Path =  C:\\ZEDEDI\\QX7  \n");
  std::string value;
  ASSERT_TRUE(text.Get("instance", "PATH", value));
  EXPECT_EQ(value, "C:\\ZEDEDI\\QX7");
  EXPECT_FALSE(text.Get("Instance", "Level", value));
  EXPECT_EQ(value, "C:\\ZEDEDI\\QX7") << "a key not found leaves the value alone";
}

struct LevelCase {
  const char* text;
  bool valid;
  unsigned parts[3];
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

const LevelCase kLevels[] = {
    {"2.1.2", true, {2, 1, 2}},     {"10.0.117", true, {10, 0, 117}}, {"2.1", false, {}},
    {"2.1.2.3", false, {}},         {"2..2", false, {}},              {" 2.1.2", false, {}},
    {"2.1.x", false, {}},           {"", false, {}},                  {"999999.0.0", false, {}},
};

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, ParseOnlyThreeDecimalNumbers) {
  unsigned parts[3] = {7, 7, 7};
  EXPECT_EQ(ParseLevel(GetParam().text, parts), GetParam().valid);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parts[i], GetParam().valid ? GetParam().parts[i] : 7u);
}

INSTANTIATE_TEST_SUITE_P(Texts, Levels, ::testing::ValuesIn(kLevels));

TEST(Levels, CompareByMajorThenMinorThenModification) {
  unsigned a[3] = {2, 1, 2}, b[3] = {2, 1, 10}, c[3] = {3, 0, 0};
  EXPECT_LT(CompareLevels(a, b), 0);  // numbers, not texts: 2 < 10
  EXPECT_GT(CompareLevels(c, b), 0);
  EXPECT_EQ(CompareLevels(a, a), 0);
}

TEST(SplitLines, EndAtLfOrCrLfAndKeepALastLineWithoutItsEnd) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\n b \r\n", {"a", "", " b "}},
      {"a\r\r\nb", {"a\r", "b"}},  // only the CR before the LF belongs to the line end
      {"\r\n", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(CommandWords, DropTheProgramAndTheQuotesOfAWordWithBlanks) {
  auto words = CommandWords("\"C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE\"  C:\\ZEDEDI  \"C:\\NEW DIR\"  /Q");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "C:\\ZEDEDI");
  EXPECT_EQ(words[1], "C:\\NEW DIR");
  EXPECT_EQ(words[2], "/Q");
}

}  // namespace
}  // namespace qx7::product
