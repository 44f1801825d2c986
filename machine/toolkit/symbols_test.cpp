/*
 * Drives the exported symbol calls on a freshly booted machine, with each test setting up its own
 * symbols. Together they pin down the results callers rely on: lengths, truncation, index limits,
 * name checks and the reset between boots.
 */
#include "toolkit/symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "test_machine.h"
#include "win32/kernel/runtime.h"

namespace {

class SymbolsTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }
};

TEST_F(SymbolsTest, MissingSymbolReadsEmptyAndRemovingItSucceeds) {
  // Filled beforehand, so that the empty string below proves the call wrote a terminator.
  char buf[8] = "junk";
  EXPECT_EQ(CbGetSymbolValue("Nothing", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(UsGetListLength("Nothing"), 0);
  EXPECT_TRUE(FRemoveSymbol("Nothing"));
  EXPECT_EQ(CbGetListItem("Nothing", 1, buf, sizeof buf), 0u);
}

TEST_F(SymbolsTest, ResultIsWholeLengthSoCallersSeeTruncation) {
  ASSERT_TRUE(FSetSymbolValue("DLGEVENT", "CONTINUE"));
  char buf[9];
  EXPECT_EQ(CbGetSymbolValue("DLGEVENT", buf, sizeof buf), 8u);  // size - 1 characters fit
  EXPECT_STREQ(buf, "CONTINUE");
  // One byte short: seven characters and the terminator fit, while the result stays 8.
  char small[8];
  EXPECT_EQ(CbGetSymbolValue("DLGEVENT", small, sizeof small), 8u);  // >= size: cut
  EXPECT_STREQ(small, "CONTINU");
}

TEST_F(SymbolsTest, ListsAreOneBasedAppendCreatesAndRemoveEmpties) {
  EXPECT_TRUE(FAddListItem("PCheckListIn", "ON"));
  EXPECT_TRUE(FAddListItem("PCheckListIn", "OFF"));
  EXPECT_EQ(UsGetListLength("PCheckListIn"), 2);
  char buf[16];
  EXPECT_EQ(CbGetListItem("PCheckListIn", 2, buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "OFF");
  // Indexes 0 and 3 lie just outside the two items on either side; both read as empty, not as a
  // failure.
  EXPECT_EQ(CbGetListItem("PCheckListIn", 0, buf, sizeof buf), 0u);
  EXPECT_EQ(CbGetListItem("PCheckListIn", 3, buf, sizeof buf), 0u);
  EXPECT_TRUE(FReplaceListItem("PCheckListIn", 1, "OFF"));
  EXPECT_EQ(CbGetListItem("PCheckListIn", 1, buf, sizeof buf), 3u);
  EXPECT_TRUE(FRemoveSymbol("PCheckListIn"));
  EXPECT_EQ(UsGetListLength("PCheckListIn"), 0);
}

TEST_F(SymbolsTest, NamesKeepTheirCaseAndEmptyNamesFail) {
  ASSERT_TRUE(FSetSymbolValue("Next", "1"));
  char buf[4];
  // The stored value has one character, so 0 can only mean that the differently cased name was not
  // found.
  EXPECT_EQ(CbGetSymbolValue("NEXT", buf, sizeof buf), 0u);
  EXPECT_FALSE(FSetSymbolValue("", "x"));
  EXPECT_FALSE(FAddListItem(nullptr, "x"));
}

TEST_F(SymbolsTest, StateEndsWithTheMachine) {
  ASSERT_TRUE(FSetSymbolValue("Kept", "1"));
  // A second boot in the same process must not find the symbol in the toolkit's global state.
  qx7::machine::Machine::Shutdown();
  qx7::machine::Machine::Boot(dir_.path());
  char buf[4];
  EXPECT_EQ(CbGetSymbolValue("Kept", buf, sizeof buf), 0u);
}

}  // namespace
