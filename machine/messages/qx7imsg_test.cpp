// The message library as the setup uses it: loaded as a DLL of the machine, asked for texts
// by number.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "message_catalogue_source.h"
#include "messages/qx7imsg.h"
#include "messages_test_support.h"
#include "win32/kernel/runtime.h"

namespace qx7::messages {
namespace {

using testing::Hex;
using testing::LoadedMessageLibrary;
using testing::ReadNumberList;

// Argument texts that cannot be mistaken for catalogue wording.
char kArg1[] = "<one>";
char kArg2[] = "<two>";
char kArg3[] = "<three>";
char kArg4[] = "<four>";
char kArg5[] = "<five>";

struct Fetched {
  int rc;
  std::string text;
  DWORD length;
};

Fetched Fetch(QX7IGetMsgProc getMsg, DWORD number, LPSTR* args, DWORD size = 256) {
  std::vector<char> buffer(size + 1, 'X');
  DWORD length = size;
  int rc = getMsg(number, buffer.data(), &length, args);
  buffer[size] = '\0';
  return {rc, buffer.data(), length};
}

// ---- the product's catalogue ---------------------------------------------------------------

class ProductCatalogue : public ::testing::TestWithParam<CatalogueMessage> {
 protected:
  static void SetUpTestSuite() { library_ = new LoadedMessageLibrary(QX7_IMSG_DLL); }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }
  static LoadedMessageLibrary* library_;
};
LoadedMessageLibrary* ProductCatalogue::library_ = nullptr;

std::vector<CatalogueMessage> ProductMessages() {
  return ReadMessageCatalogue(QX7_MESSAGE_CATALOGUE_SOURCE);
}

// Every text comes out with its identifier first, its arguments in place and "\r\n" last,
// and fits the setup's 256-byte buffer with short arguments.
TEST_P(ProductCatalogue, GivesTheTextWithIdentifierArgumentsAndLineEnd) {
  ASSERT_NE(library_->getMsg(), nullptr);
  const CatalogueMessage& m = GetParam();
  LPSTR args[5] = {kArg1, kArg2, kArg3, kArg4, kArg5};
  Fetched f = Fetch(library_->getMsg(), m.number, args);
  ASSERT_EQ(f.rc, QX7IMSG_OK);
  EXPECT_EQ(f.length, f.text.size());
  EXPECT_EQ(f.text.rfind(MessageIdentifier(m.number) + " ", 0), 0u) << f.text;
  ASSERT_GE(f.text.size(), 2u);
  EXPECT_EQ(f.text.substr(f.text.size() - 2), "\r\n");
  EXPECT_EQ(f.text.find('\r'), f.text.size() - 2) << "one line only";
  unsigned used = ArgumentsUsed(m.text);
  LPSTR* arg = args;
  for (unsigned n = 0; n < 5; ++n, ++arg) {
    bool inserted = f.text.find(*arg) != std::string::npos;
    EXPECT_EQ(inserted, (used & (1u << n)) != 0) << "argument " << n + 1 << " in " << f.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, ProductCatalogue, ::testing::ValuesIn(ProductMessages()),
                         [](const auto& row) { return Hex(row.param.number); });

// Every message number the setup uses has a text in the library, and the catalogue holds no
// number the setup does not use (a mistyped number would be both).
TEST(ProductCatalogueCoverage, EveryUsedNumberHasATextAndNoOtherIsListed) {
  LoadedMessageLibrary library(QX7_IMSG_DLL);
  ASSERT_NE(library.getMsg(), nullptr);
  std::vector<uint32_t> used = ReadNumberList(QX7_MESSAGES_TESTDATA "/used_numbers.txt");
  ASSERT_FALSE(used.empty());
  LPSTR args[5] = {kArg1, kArg2, kArg3, kArg4, kArg5};
  for (uint32_t number : used) {
    Fetched f = Fetch(library.getMsg(), number, args);
    EXPECT_EQ(f.rc, QX7IMSG_OK) << Hex(number);
  }
  std::set<uint32_t> usedSet(used.begin(), used.end());
  for (const auto& m : ProductMessages()) {
    EXPECT_TRUE(usedSet.count(m.number)) << Hex(m.number) << " is not used by the setup";
  }
}

// How many arguments the setup hands each message (testdata/message_arguments.txt: the
// number and the count per line).
std::vector<std::pair<uint32_t, int>> ReadArgumentCounts() {
  std::ifstream in(QX7_MESSAGES_TESTDATA "/message_arguments.txt");
  EXPECT_TRUE(in);
  std::vector<std::pair<uint32_t, int>> counts;
  std::string number;
  int count;
  while (in >> number >> count) {
    counts.emplace_back(static_cast<uint32_t>(std::stoul(number, nullptr, 0)), count);
  }
  return counts;
}

// A text that used more arguments than the setup gives would fail with
// QX7IMSG_MISSING_ARGUMENT, and the user would read the fallback message instead.
TEST(ProductCatalogueCoverage, EveryTextWorksWithTheArgumentsTheSetupGives) {
  LoadedMessageLibrary library(QX7_IMSG_DLL);
  ASSERT_NE(library.getMsg(), nullptr);
  auto counts = ReadArgumentCounts();
  std::vector<uint32_t> used = ReadNumberList(QX7_MESSAGES_TESTDATA "/used_numbers.txt");
  ASSERT_EQ(counts.size(), used.size());
  for (size_t i = 0; i < counts.size(); ++i) {
    auto [number, count] = counts[i];
    EXPECT_EQ(number, used[i]) << "the two lists must name the same numbers in order";
    LPSTR all[5] = {kArg1, kArg2, kArg3, kArg4, kArg5};
    LPSTR args[5] = {};
    for (int n = 0; n < count && n < 5; ++n) args[n] = all[n];
    Fetched f = Fetch(library.getMsg(), number, args);
    EXPECT_EQ(f.rc, QX7IMSG_OK) << Hex(number) << " with " << count << " arguments";
  }
}

// The fallback message carries the failed number as a signed decimal and the code.
TEST(ProductCatalogueCoverage, FallbackNamesTheNumberAndTheCode) {
  LoadedMessageLibrary library(QX7_IMSG_DLL);
  ASSERT_NE(library.getMsg(), nullptr);
  char number[] = "-1073741720";
  char code[] = "5";
  LPSTR args[5] = {number, code, nullptr, nullptr, nullptr};
  Fetched f = Fetch(library.getMsg(), 0x40000010, args);
  ASSERT_EQ(f.rc, QX7IMSG_OK);
  EXPECT_EQ(f.text.rfind("QX70010I ", 0), 0u);
  EXPECT_NE(f.text.find("-1073741720"), std::string::npos) << f.text;
  EXPECT_NE(f.text.find(" 5"), std::string::npos) << f.text;
}

// The status file's description is the success or failure text without its last two
// characters: that must leave the sentence whole.
TEST(ProductCatalogueCoverage, StatusDescriptionsLoseOnlyTheLineEnd) {
  LoadedMessageLibrary library(QX7_IMSG_DLL);
  ASSERT_NE(library.getMsg(), nullptr);
  char log[] = "C:\\QX7LOG\\QX7.LOG";
  LPSTR args[5] = {log, nullptr, nullptr, nullptr, nullptr};
  for (DWORD number : {0x40000074u, 0x40000112u}) {
    Fetched f = Fetch(library.getMsg(), number, args);
    ASSERT_EQ(f.rc, QX7IMSG_OK);
    std::string description = f.text.substr(0, f.text.size() - 2);
    EXPECT_EQ(description.back(), '.') << description;
  }
}

// ---- insertion and result codes, on a test catalogue ------------------------------------

class MessageLibrary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(getMsg_, nullptr); }
  void TearDown() override { machine::SetFaultPlan({}); }
  LoadedMessageLibrary library_{QX7_IMSG_TEST_DLL};
  QX7IGetMsgProc getMsg_ = library_.getMsg();
};

struct InsertCase {
  const char* name;
  DWORD number;
  std::vector<const char*> args;  // up to five; missing ones are null
  const char* expected;
};

class Insertion : public MessageLibrary, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(Insertion, ReplacesMarkersAndEndsTheLine) {
  const InsertCase& c = GetParam();
  std::vector<std::string> storage;
  for (const char* a : c.args) storage.emplace_back(a ? a : "");
  LPSTR args[5] = {};
  for (size_t i = 0; i < storage.size(); ++i) {
    args[i] = c.args[i] ? storage[i].data() : nullptr;
  }
  Fetched f = Fetch(getMsg_, c.number, args);
  ASSERT_EQ(f.rc, QX7IMSG_OK);
  EXPECT_EQ(f.text, c.expected);
  EXPECT_EQ(f.length, std::strlen(c.expected));
}

const InsertCase kInsertCases[] = {
    {"NoMarkers", 0x40000001, {}, "QX70001I Plain text.\r\n"},
    {"AllFiveInOrder", 0x40000002, {"a", "b", "c", "d", "e"}, "QX70002I [a|b|c|d|e]\r\n"},
    {"EmptyArguments", 0x40000002, {"", "", "", "", ""}, "QX70002I [||||]\r\n"},
    {"PercentSigns", 0x40000003, {"C:"}, "QX70003I 100% of C:%\r\n"},
    {"ArgumentWithMarkersIsNotScanned", 0x40000003, {"%2%%"}, "QX70003I 100% of %2%%%\r\n"},
    {"FifthAloneOthersNull", 0x40000004, {nullptr, nullptr, nullptr, nullptr, "x"},
     "QX70004I Only the fifth: x\r\n"},
    {"MarkerTwice", 0x40000005, {"ab"}, "QX70005I Twice: abab\r\n"},
    {"WrappedLinesJoinedErrorIdentifier", 0xC0000006, {nullptr, "y"},
     "QX70006E An error with two lines and y.\r\n"},
    {"UnusedArgumentsIgnored", 0x40000001, {"a", "b"}, "QX70001I Plain text.\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Texts, Insertion, ::testing::ValuesIn(kInsertCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MessageLibrary, NullArgumentBlockServesTextsWithoutMarkers) {
  Fetched f = Fetch(getMsg_, 0x40000001, nullptr);
  EXPECT_EQ(f.rc, QX7IMSG_OK);
  EXPECT_EQ(f.text, "QX70001I Plain text.\r\n");
}

// A failure other than a short buffer leaves the buffer and the length as they were.
struct FailureCase {
  const char* name;
  DWORD number;
  bool nullArgs;
  int expectedRc;
};

class Failures : public MessageLibrary, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ReturnTheCodeAndTouchNothing) {
  const FailureCase& c = GetParam();
  char one[] = "1";
  LPSTR args[5] = {one, nullptr, nullptr, nullptr, nullptr};
  char buffer[64];
  std::memset(buffer, 'X', sizeof buffer);
  DWORD length = sizeof buffer;
  EXPECT_EQ(getMsg_(c.number, buffer, &length, c.nullArgs ? nullptr : args), c.expectedRc);
  EXPECT_EQ(length, sizeof buffer);
  EXPECT_EQ(buffer[0], 'X');
}

const FailureCase kFailureCases[] = {
    {"UnknownNumber", 0x40000099, false, QX7IMSG_UNKNOWN_NUMBER},
    {"SeverityBitsArePartOfTheNumber", 0xC0000001, false, QX7IMSG_UNKNOWN_NUMBER},
    {"ZeroIsUnknown", 0, false, QX7IMSG_UNKNOWN_NUMBER},
    {"SecondArgumentMissing", 0x40000002, false, QX7IMSG_MISSING_ARGUMENT},
    {"NoArgumentBlockForMarkers", 0xC0000006, true, QX7IMSG_MISSING_ARGUMENT},
};

INSTANTIATE_TEST_SUITE_P(Codes, Failures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MessageLibrary, NullBufferOrLengthIsABadArgument) {
  char buffer[64] = "untouched";
  DWORD length = sizeof buffer;
  EXPECT_EQ(getMsg_(0x40000001, nullptr, &length, nullptr), QX7IMSG_BAD_ARGUMENT);
  EXPECT_EQ(length, sizeof buffer);
  EXPECT_EQ(getMsg_(0x40000001, buffer, nullptr, nullptr), QX7IMSG_BAD_ARGUMENT);
  EXPECT_STREQ(buffer, "untouched");
}

// "QX70001I Plain text.\r\n" is 22 characters: it needs 23 bytes with its zero.
TEST_F(MessageLibrary, BufferOfExactlyTheTextAndItsZeroIsEnough) {
  Fetched f = Fetch(getMsg_, 0x40000001, nullptr, 23);
  EXPECT_EQ(f.rc, QX7IMSG_OK);
  EXPECT_EQ(f.length, 22u);
  EXPECT_EQ(f.text, "QX70001I Plain text.\r\n");
}

TEST_F(MessageLibrary, ShortBufferGetsAnEmptyTextAndTheSizeNeeded) {
  for (DWORD size : {22u, 1u}) {
    Fetched f = Fetch(getMsg_, 0x40000001, nullptr, size);
    EXPECT_EQ(f.rc, QX7IMSG_BUFFER_TOO_SMALL) << size;
    EXPECT_EQ(f.length, 23u) << size;
    EXPECT_EQ(f.text, "") << size;
  }
}

// The size needed counts the inserted arguments, not the markers.
TEST_F(MessageLibrary, SizeNeededCountsTheArguments) {
  char longArg[] = "0123456789";
  LPSTR args[5] = {longArg, longArg, longArg, longArg, longArg};
  Fetched f = Fetch(getMsg_, 0x40000002, args, 8);
  EXPECT_EQ(f.rc, QX7IMSG_BUFFER_TOO_SMALL);
  EXPECT_EQ(f.length, std::strlen("QX70002I [||||]\r\n") + 5 * 10 + 1);
}

TEST_F(MessageLibrary, ZeroSizedBufferIsNotWritten) {
  char buffer[4] = "abc";
  DWORD length = 0;
  EXPECT_EQ(getMsg_(0x40000001, buffer, &length, nullptr), QX7IMSG_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 23u);
  EXPECT_STREQ(buffer, "abc");
}

// A fault planned for the library's call makes it return the planned code, so that a
// machine can make any message fetch fail (the setup then shows its fallback message).
TEST_F(MessageLibrary, FaultPlanGivesThePlannedCodeForTheMatchingNumber) {
  machine::FaultRule rule;
  rule.function = "QX7IGetMsg";
  rule.nth = 1;
  rule.fromThenOn = true;
  rule.error = 5;
  rule.pattern = "0x40000005";
  machine::SetFaultPlan({rule});
  char one[] = "1";
  LPSTR args[5] = {one, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(Fetch(getMsg_, 0x40000005, args).rc, 5);
  EXPECT_EQ(Fetch(getMsg_, 0x40000005, args).rc, 5);
  EXPECT_EQ(Fetch(getMsg_, 0x40000001, args).rc, QX7IMSG_OK);
}

}  // namespace
}  // namespace qx7::messages
