// The dialog library's string table source (medium/strings.txt) against the ids the setup
// loads: every id has a text, joined texts stop where they should, and names fit their use.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "messages_test_support.h"
#include "string_table_source.h"

namespace qx7::messages {
namespace {

using testing::ReadNumberList;

constexpr uint32_t kJoinedContinuations = 8;

class ProductStrings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    table_ = new StringTable(ReadStringTable(QX7_STRING_TABLE_SOURCE));
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  static std::vector<uint32_t> Used() {
    return ReadNumberList(QX7_MESSAGES_TESTDATA "/used_string_ids.txt");
  }
  static std::vector<uint32_t> Joined() {
    return ReadNumberList(QX7_MESSAGES_TESTDATA "/joined_string_ids.txt");
  }
  // The ids a joined text starting at id takes, up to and not including the empty one.
  static std::vector<uint32_t> Chain(uint32_t id) {
    std::vector<uint32_t> ids{id};
    for (uint32_t k = 1; k <= kJoinedContinuations && !table_->Load(id + k).empty(); ++k) {
      ids.push_back(id + k);
    }
    return ids;
  }
  static StringTable* table_;
};
StringTable* ProductStrings::table_ = nullptr;

TEST_F(ProductStrings, EveryIdTheSetupLoadsHasAText) {
  std::vector<uint32_t> used = Used();
  ASSERT_FALSE(used.empty());
  for (uint32_t id : used) EXPECT_FALSE(table_->Load(id).empty()) << "string " << id;
}

TEST_F(ProductStrings, JoinedTextsAreListedAmongTheUsedIds) {
  std::vector<uint32_t> used = Used();
  for (uint32_t id : Joined()) {
    EXPECT_NE(std::find(used.begin(), used.end(), id), used.end()) << id;
  }
}

// A joined text must end (an empty or missing id) before it runs into a string the setup
// loads for something else, and must not use all nine ids by accident of a missing end.
TEST_F(ProductStrings, JoinedTextsStopBeforeAnotherUsedString) {
  std::vector<uint32_t> used = Used();
  std::set<uint32_t> usedSet(used.begin(), used.end());
  for (uint32_t id : Joined()) {
    std::vector<uint32_t> chain = Chain(id);
    EXPECT_LE(chain.size(), kJoinedContinuations) << "joined text " << id << " has no end";
    for (size_t i = 1; i < chain.size(); ++i) {
      EXPECT_FALSE(usedSet.count(chain[i]))
          << "joined text " << id << " runs into string " << chain[i];
    }
    EXPECT_GE(table_->LoadJoined(id).size(), table_->Load(id).size());
  }
}

// Every entry is a used string, a continuation of a joined text or the empty end of one:
// anything else is a mistyped id.
TEST_F(ProductStrings, NoEntryIsLeftOver) {
  std::vector<uint32_t> used = Used();
  std::set<uint32_t> known(used.begin(), used.end());
  for (uint32_t id : Joined()) {
    std::vector<uint32_t> chain = Chain(id);
    known.insert(chain.begin(), chain.end());
    known.insert(chain.back() + 1);  // the empty end
  }
  for (const auto& e : table_->entries()) {
    EXPECT_TRUE(known.count(e.id)) << "string " << e.id << " (line " << e.line
                                   << ") is not used";
  }
}

// The message box captions are read into 50-byte buffers.
TEST_F(ProductStrings, CaptionsFitTheirBuffers) {
  for (uint32_t id : {12u, 13u}) EXPECT_LT(table_->Load(id).size(), 50u) << id;
}

// Group, folder, item and book titles become file and folder names of the Start menu.
TEST_F(ProductStrings, ShortcutNamesAreValidFileNames) {
  const uint32_t ids[] = {16,  17,  18,  19,  20,  21,  22,  499, 723,  724,  725,
                          726, 2222, 2223, 2224, 2225, 31, 32, 33, 34, 35, 36, 38, 39,
                          40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  498, 3100};
  for (uint32_t id : ids) {
    std::string title = table_->Load(id);
    EXPECT_FALSE(title.empty()) << id;
    EXPECT_EQ(title.find_first_of("\\/:*?\"<>|"), std::string::npos) << id << ": " << title;
    EXPECT_NE(title.back(), ' ') << id;
    EXPECT_NE(title.back(), '.') << id;
  }
}

// A response file names components by their titles, and the first equal title wins, so
// the titles of the components one can name must differ from each other.
TEST_F(ProductStrings, ComponentTitlesAreDistinct) {
  const uint32_t ids[] = {8288, 8289, 8290, 8282, 8283, 8284, 8285, 8286,
                          8291, 8292, 8293, 8294};
  std::map<std::string, uint32_t> seen;
  for (uint32_t id : ids) {
    auto [it, fresh] = seen.emplace(table_->Load(id), id);
    EXPECT_TRUE(fresh) << id << " repeats the title of " << it->second;
  }
}

// Summary lines join these texts without separators.
TEST_F(ProductStrings, SummaryPrefixesAndMarksKeepTheirBlanks) {
  EXPECT_EQ(table_->Load(127).front(), ' ');
  EXPECT_EQ(table_->Load(120).back(), ' ');
  EXPECT_EQ(table_->Load(123).back(), ' ');
}

}  // namespace
}  // namespace qx7::messages
