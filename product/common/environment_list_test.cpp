// The whole-entry rule of list variables that the setup and the uninstaller share: what
// AddListEntry puts in, TakeBackListEntry takes out again, so a list comes back as it was.
#include "product/environment_list.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qx7::product {
namespace {

struct TakeBackCase {
  const char* name;
  const char* list;
  const char* entry;
  const char* after;  // null: the list does not hold the entry
};
void PrintTo(const TakeBackCase& c, std::ostream* os) { *os << c.name; }

const TakeBackCase kCases[] = {
    {"Appended", "%SystemRoot%;C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN", "%SystemRoot%"},
    {"Prepended", "C:\\ZEDEDI\\INCLUDE;C:\\TOOLS", "C:\\ZEDEDI\\INCLUDE", "C:\\TOOLS"},
    {"InTheMiddle", "A;c:\\zededi\\bin ;B", "C:\\ZEDEDI\\BIN", "A;B"},
    {"Alone", "C:\\ZEDEDI\\LIB", "C:\\ZEDEDI\\LIB", ""},
    {"AfterATrailingSeparator", "A;;C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN", "A;"},
    {"ALongerNameIsNotTheEntry", "A;C:\\ZEDEDI\\BINARIES", "C:\\ZEDEDI\\BIN", nullptr},
};

class TakeBack : public ::testing::TestWithParam<TakeBackCase> {};

TEST_P(TakeBack, UndoesTheAddition) {
  const TakeBackCase& c = GetParam();
  auto after = TakeBackListEntry(c.list, c.entry);
  if (!c.after) {
    EXPECT_FALSE(after.has_value());
    return;
  }
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Lists, TakeBack, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Round trips through the setup's addition, appended and prepended, to an empty list too.
TEST(TakeBackListEntry, RestoresWhatAddListEntryChanged) {
  for (const char* list : {"%SystemRoot%\\system32;%SystemRoot%", "X", ""}) {
    for (bool prepend : {false, true}) {
      std::string added = AddListEntry(list, "C:\\ZEDEDI\\BIN", prepend);
      auto back = TakeBackListEntry(added, "c:\\zededi\\bin");
      ASSERT_TRUE(back.has_value()) << added;
      EXPECT_EQ(*back, list) << added;
    }
  }
}

}  // namespace
}  // namespace qx7::product
