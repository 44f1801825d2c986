#include "setup/base/splash.h"

#include "setup/base/setup_test_support.h"
#include "toolkit/frame.h"
#include "win32/ui/ui_state.h"

namespace qx7::setup {
namespace {

class SplashTest : public testing::SetupRunTest {
 protected:
  // The frame window's blits so far.
  static std::vector<machine::BlitRecord> FrameBlits() {
    for (const auto& w : machine::WindowSnapshots())
      if (w.handle == HwndFrame()) return w.blits;
    return {};
  }
  void StartWithFrame() {
    Start();
    FSetSilent(1);  // the frame's paint would start a front end
    ASSERT_NE(InitializeFrame(""), 0);
  }
};

TEST_F(SplashTest, CopiesTheLibrarysBitmapIntoTheFrameAndHandsItBack) {
  StartWithFrame();
  HBITMAP bitmap = nullptr;
  RECT at{235, 175, 1000, 1000};
  ASSERT_EQ(PaintSplash(static_cast<HINSTANCE>(run_.state.DialogLibrary), kSplashBitmap, HwndFrame(), at, bitmap), 0);
  ASSERT_NE(bitmap, nullptr);
  std::vector<machine::BlitRecord> blits = FrameBlits();
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].bitmap, "#80");
  EXPECT_EQ(blits[0].x, 235);
  EXPECT_EQ(blits[0].y, 175);
  EXPECT_EQ(blits[0].width, 1000);
  EXPECT_EQ(blits[0].height, 1000);
  EXPECT_EQ(blits[0].rop, SRCCOPY);
  // Handed back out of every context: the caller can delete it.
  EXPECT_TRUE(DeleteObject(bitmap));
}

struct SplashFault {
  const char* name;
  const char* function;  // fails once
  bool noLibrary;        // or: the library handle is null
};
void PrintTo(const SplashFault& c, std::ostream* os) { *os << c.name; }

const SplashFault kSplashFaults[] = {
    {"NoLibrary", "", true},
    {"LoadBitmapFails", "LoadBitmapA", false},
    {"GetDcFails", "GetDC", false},
    {"MemoryContextFails", "CreateCompatibleDC", false},
    {"SelectFails", "SelectObject", false},
    {"BlitFails", "BitBlt", false},
};

class SplashFaults : public SplashTest, public ::testing::WithParamInterface<SplashFault> {};

TEST_P(SplashFaults, Return400WithoutDrawing) {
  const SplashFault& c = GetParam();
  StartWithFrame();
  if (*c.function) machine::SetFaultPlan({machine::FaultRule{c.function, 1, false, ERROR_NOT_ENOUGH_MEMORY, ""}});
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
  HINSTANCE library = c.noLibrary ? nullptr : static_cast<HINSTANCE>(run_.state.DialogLibrary);
  RECT at{0, 0, 1000, 1000};
  EXPECT_EQ(PaintSplash(library, kSplashBitmap, HwndFrame(), at, bitmap), kSplashFailed);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_TRUE(FrameBlits().empty());
}

std::string SplashFaultName(const ::testing::TestParamInfo<SplashFault>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Splash, SplashFaults, ::testing::ValuesIn(kSplashFaults), SplashFaultName);

}  // namespace
}  // namespace qx7::setup
