#include "setup/files/book_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx7::setup {
namespace {

constexpr int kAllBookRows[] = {kRowDocad, kRowDocbd, kRowDocdu, kRowDocig, kRowDocmr, kRowDocpd, kRowDocsr};

struct BookCase {
  const char* name;
  std::vector<int> editions;
  std::vector<int> rows;  // catalogue rows in the install mask
  std::vector<int32_t> ids;
};

void PrintTo(const BookCase& c, std::ostream* os) { *os << c.name; }

const std::vector<int> kEveryBook(std::begin(kAllBookRows), std::end(kAllBookRows));

const BookCase kBookCases[] = {
    {"NoBookComponent", {kServer}, {kRowEngn, kRowServer}, {}},
    {"ServerWithEveryBook", {kServer}, kEveryBook, {31, 44, 32, 38, 48, 35, 34, 40, 43, 36, 45, 46, 47, 39, 41, 42}},
    {"GatewaySingleUserGuide", {kGatewaySingleUser}, {kRowDocdu}, {498, 33, 3100}},
    {"GatewayMultiUserGuide", {kGatewayMultiUser}, {kRowDocdu}, {49, 33}},
    {"RuntimeKitBaseAndMessages", {kRuntimeKit}, {kRowDocbd, kRowDocmr}, {34, 40, 43, 46, 47, 39}},
    {"GatewaySingleUserMessages", {kGatewaySingleUser}, {kRowDocmr}, {39}},
    // 23 ids with the repeats of 33, 39 and 45; without them the list holds exactly 20.
    {"EveryEditionEveryBook",
     {kServer, kSingleUser, kGatewayMultiUser, kGatewaySingleUser, kDevelopersKit, kWebConnection, kRuntimeKit},
     kEveryBook,
     {31, 44, 32, 38, 48, 35, 34, 40, 43, 49, 33, 498, 3100, 36, 45, 39, 46, 47, 41, 42}},
};

class BookListOf : public ::testing::TestWithParam<BookCase> {};

TEST_P(BookListOf, HoldsTheBooksOfTheChoice) {
  SetupRun run;
  for (int e : GetParam().editions) run.editions[e].selected = 1;
  for (int r : GetParam().rows) run.state.InstallMask |= run.components[r].bit;
  BookList list = BuildBookList(run);
  EXPECT_EQ(list.ids, GetParam().ids);
  EXPECT_EQ(list.anyBookComponent, !GetParam().ids.empty());
  EXPECT_LE(list.ids.size(), kBookListMax);
  for (int32_t id : list.ids) EXPECT_NE(BookIndexFile(id), nullptr) << id;
}

INSTANTIATE_TEST_SUITE_P(Books, BookListOf, ::testing::ValuesIn(kBookCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct CdCase {
  const char* name;
  const char* source;
  const char* books;
};

void PrintTo(const CdCase& c, std::ostream* os) { *os << c.name; }

const CdCase kCdCases[] = {
    {"SystemFolder", "D:\\NT\\DISK1", "D:\\NT\\BOOKS\\INF"},
    {"WithTrailingBackslash", "E:\\NT\\DISK1\\", "E:\\NT\\BOOKS\\INF"},
    {"LowerCase", "d:\\w5\\disk1\\", "D:\\W5\\BOOKS\\INF"},
    // A setup at the CD's root finds the books in BOOKS\INF there, not in "D:\:\BOOKS\INF".
    {"RootOfTheCd", "D:\\", "D:\\BOOKS\\INF"},
    {"FolderOtherThanTwoLetters", "D:\\SETUP\\", "D:\\SETUP\\BOOKS\\INF"},
};

class CdBookDirectory : public ::testing::TestWithParam<CdCase> {};

TEST_P(CdBookDirectory, LiesBesideTheSetupsDisk) {
  EXPECT_EQ(ComposeCdBookDirectory(GetParam().source), GetParam().books);
}

INSTANTIATE_TEST_SUITE_P(Books, CdBookDirectory, ::testing::ValuesIn(kCdCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BookIndex, KnowsOnlyItsTwentyBooks) {
  EXPECT_STREQ(BookIndexFile(42), "BOOK\\qx7sql00.inf");
  EXPECT_STREQ(BookIndexFile(498), "BOOK\\hxgtsu00.inf");
  EXPECT_EQ(BookIndexFile(499), nullptr);
  EXPECT_EQ(BookIndexFile(0), nullptr);
}

}  // namespace
}  // namespace qx7::setup
