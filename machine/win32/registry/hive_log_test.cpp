#include "win32/registry/hive_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/registry/regf_cells.h"

namespace qx7::machine::reg {
namespace {

// A log of two patched sectors and one appended, for a hive of four sectors of bins.
std::string SmallLog() {
  HiveLog log;
  log.baseBlock.assign(kSectorSize, '\0');
  std::memcpy(log.baseBlock.data(), "regf", 4);
  Put32(log.baseBlock.data() + kBbSequence1, 7);
  Put32(log.baseBlock.data() + kBbSequence2, 7);
  Put32(log.baseBlock.data() + kBbBinsSize, 4 * kSectorSize);
  SealBaseBlock(log.baseBlock.data());
  log.sequence = 7;
  log.binsSize = 4 * kSectorSize;
  log.sectors.emplace(0, std::string(kSectorSize, 'a'));
  log.sectors.emplace(2, std::string(kSectorSize, 'c'));
  log.tailSector = 3;
  log.tail.assign(kSectorSize, 't');
  return EncodeHiveLog(log);
}

struct LogBytes {
  const char* name;
  std::string (*make)(const std::string& log);
  bool head;     // begins with a log's base block: a reader looks further
  bool decodes;
};
void PrintTo(const LogBytes& c, std::ostream* os) { *os << c.name; }

// The log is told by its own contents: what the file holds past its end (left by a longer log
// written before it) is no part of it; a log cut short, damaged or retired is none.
const LogBytes kLogBytes[] = {
    {"Exact", [](const std::string& l) { return l; }, true, true},
    {"FollowedByAnEarlierLongerLog", [](const std::string& l) { return l + SmallLog() + std::string(3000, 'z'); }, true, true},
    {"Empty", [](const std::string&) { return std::string(); }, false, false},
    {"CutShortOfItsHash", [](const std::string& l) { return l.substr(0, l.size() - 1); }, true, false},
    {"CutShortThenAnEarlierLog", [](const std::string& l) { return l.substr(0, l.size() - 700) + SmallLog(); }, true, false},
    {"ASectorChanged", [](const std::string& l) { std::string s = l; s[2 * kSectorSize + 10] ^= 1; return s; }, true, false},
    {"Retired", [](const std::string& l) { return std::string(kSectorSize, '\0') + l.substr(kSectorSize); }, false, false},
    {"AllZeros", [](const std::string& l) { return std::string(l.size(), '\0'); }, false, false},
};

class DecodedLog : public ::testing::TestWithParam<LogBytes> {};

TEST_P(DecodedLog, IsTheLogItsContentsDescribeOrNone) {
  std::string bytes = GetParam().make(SmallLog());
  HiveLog log;
  ASSERT_EQ(DecodeHiveLog(bytes, &log), GetParam().decodes);
  EXPECT_EQ(bytes.size() >= kSectorSize && IsHiveLogHead(bytes.data()), GetParam().head);
  if (!GetParam().decodes) return;
  EXPECT_EQ(log.sequence, 7u);
  EXPECT_EQ(log.binsSize, 4 * kSectorSize);
  ASSERT_EQ(log.sectors.size(), 3u);
  EXPECT_EQ(log.sectors[0], std::string(kSectorSize, 'a'));
  EXPECT_EQ(log.sectors[2], std::string(kSectorSize, 'c'));
  EXPECT_EQ(log.sectors[3], std::string(kSectorSize, 't'));
  EXPECT_EQ(Get32(log.baseBlock.data() + kBbFileType), 0u) << "the base block goes into the hive as a hive's";
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecodedLog, ::testing::ValuesIn(kLogBytes),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::machine::reg
