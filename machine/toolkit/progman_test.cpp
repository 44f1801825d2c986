/*
 * Runs the program manager calls on a booted machine and checks the stored groups through
 * LoadGroups and DeleteGroup. One test follows groups and items across a reboot, the other covers
 * the calls that must be refused.
 */
#include "toolkit/progman.h"

#include <gtest/gtest.h>

#include "test_machine.h"
#include "win32/ui/program_manager.h"
#include "win32/kernel/runtime.h"

namespace {

class ProgManTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }
};

TEST_F(ProgManTest, GroupsAndItemsAreKeptInTheImage) {
  ASSERT_TRUE(FCreateProgManGroup("QX7", "", 1));
  // The lower-case name must reach the group created as "QX7".
  ASSERT_TRUE(FShowProgManGroup("qx7", "1", 1));
  ASSERT_TRUE(FCreateProgManItem("QX7", "Command Window,C:\\ZEDEDI\\BIN\\qx7cw.ico,,,,C:\\ZEDEDI\\BIN",
                                 "C:\\ZEDEDI\\BIN\\qx7cw.exe -t", cmoOverwrite));
  ASSERT_TRUE(FCreateProgManItem("QX7", "Readme,,,,,", "notepad.exe C:\\ZEDEDI\\readme.txt", cmoOverwrite));
  // The same title again replaces the item.
  ASSERT_TRUE(FCreateProgManItem("QX7", "Readme,,,,,", "notepad.exe C:\\ZEDEDI\\README.TXT", cmoOverwrite));
  // A reboot sees the same groups.
  qx7::machine::Machine::Shutdown();
  // Boots from the same directory, so the groups read next must have come from what was stored
  // there.
  qx7::machine::Machine::Boot(dir_.path());
  auto groups = qx7::machine::progman::LoadGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "QX7");
  EXPECT_EQ(groups[0].showCommand, "1");
  // Three items were added, but the second "Readme" took the place of the first.
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(groups[0].items[0].title, "Command Window");
  EXPECT_EQ(groups[0].items[0].icon, "C:\\ZEDEDI\\BIN\\qx7cw.ico");
  EXPECT_EQ(groups[0].items[0].workingDirectory, "C:\\ZEDEDI\\BIN");
  EXPECT_EQ(groups[0].items[1].command, "notepad.exe C:\\ZEDEDI\\README.TXT");
}

TEST_F(ProgManTest, MissingGroupsAndEmptyNamesAreRefused) {
  EXPECT_FALSE(FShowProgManGroup("None", "1", 1));
  EXPECT_FALSE(FCreateProgManItem("None", "X,,,,,", "x.exe", 0));
  EXPECT_FALSE(FCreateProgManGroup("", "", 1));
  ASSERT_TRUE(FCreateProgManGroup("QX7", "", 1));
  // The group exists by now, so the empty title is the reason for the refusal.
  EXPECT_FALSE(FCreateProgManItem("QX7", ",icon,,,,", "x.exe", 0));
  EXPECT_TRUE(qx7::machine::progman::DeleteGroup("qx7"));
  EXPECT_TRUE(qx7::machine::progman::LoadGroups().empty());
}

}  // namespace
