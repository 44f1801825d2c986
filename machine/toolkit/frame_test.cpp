/*
 * Checks the frame calls against a machine booted anew for each test: the order of start and end,
 * the source directory symbol, and the settings stored in State().
 */
#include "toolkit/frame.h"

#include <gtest/gtest.h>

#include "test_machine.h"
#include "toolkit/symbols.h"
#include "toolkit_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace {

class FrameTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }
};

TEST_F(FrameTest, FrameAndEngineStartTogetherAndEndCleanly) {
  ASSERT_EQ(InitializeFrame(""), 1);
  HWND frame = HwndFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(IsWindow(frame));
  EXPECT_FALSE(IsWindowVisible(frame));  // shown only when the setup asks
  // A null frame is refused although the instance is right, so both handles have to match.
  EXPECT_FALSE(FInitializeInstall(HinstFrame(), nullptr));
  EXPECT_TRUE(FInitializeInstall(HinstFrame(), frame));
  char srcdir[260];
  CbGetSymbolValue("STF_SRCDIR", srcdir, sizeof srcdir);
  std::string dir = srcdir;
  // ProgramFolder may give "" when it finds no path, so the backslash is required only of a
  // directory that was set.
  if (!dir.empty()) {
    EXPECT_EQ(dir.back(), '\\');
  }
  TerminateInstall();
  TerminateFrame();
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(HwndFrame(), nullptr);
}

TEST_F(FrameTest, SilentAboutAndBitmap) {
  ASSERT_EQ(InitializeFrame(""), 1);
  EXPECT_TRUE(FSetSilent(1));
  EXPECT_TRUE(qx7::toolkit::State().silent);
  EXPECT_TRUE(FSetSilent(0));
  EXPECT_FALSE(qx7::toolkit::State().silent);
  EXPECT_TRUE(FSetAbout("QX7", "Version 2.1"));
  EXPECT_EQ(qx7::toolkit::State().aboutText2, "Version 2.1");
  // The library cannot be loaded, so the call fails before any bitmap is recorded.
  EXPECT_FALSE(FSetBitmap("nosuch.dll", 77));
}

}  // namespace
