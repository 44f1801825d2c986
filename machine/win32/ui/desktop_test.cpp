/*
 * Posts and takes desktop windows within one process on a booted machine, and checks their order,
 * the refusal while no desktop is shown, and the clean-up when one starts.
 */
#include "win32/ui/desktop.h"

#include <gtest/gtest.h>

#include "image/host_file.h"
#include "test_machine.h"

namespace qx7::machine {
namespace {

class DesktopTest : public testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }
  void TearDown() override {
    // The setting lives in the process environment and would otherwise carry over into the next
    // test.
    SetDesktopShown(false);
    BareMachineTest::TearDown();
  }
};

TEST_F(DesktopTest, WindowsAreTakenOnceOldestFirstAndOnlyWhileADesktopIsShown) {
  EXPECT_FALSE(PostDesktopWindow({"ignored", "nobody shows the desktop"}));
  SetDesktopShown(true);
  ASSERT_TRUE(PostDesktopWindow({"A - Notepad", "first\nwindow"}));
  ASSERT_TRUE(PostDesktopWindow({"B - Notepad", ""}));
  auto first = TakeDesktopWindow();
  auto second = TakeDesktopWindow();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->title, "A - Notepad");
  EXPECT_EQ(first->text, "first\nwindow");
  EXPECT_EQ(second->title, "B - Notepad");
  EXPECT_EQ(second->text, "");
  EXPECT_FALSE(TakeDesktopWindow().has_value());
}

// A session that ended while a window waited leaves it behind; the next one does not show it.
TEST_F(DesktopTest, ANewDesktopDropsWhatAnEarlierSessionLeft) {
  SetDesktopShown(true);
  ASSERT_TRUE(PostDesktopWindow({"stale", "left behind"}));
  // Turning the desktop off keeps the waiting file; it is the next start that removes it.
  SetDesktopShown(false);
  SetDesktopShown(true);
  EXPECT_FALSE(TakeDesktopWindow().has_value());
}

}  // namespace
}  // namespace qx7::machine
