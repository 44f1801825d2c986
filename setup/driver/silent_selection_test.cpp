#include "setup/driver/silent_selection.h"

#include "setup/base/setup_test_support.h"

namespace qx7::setup {
namespace {

class SilentSelectionTest : public testing::SetupRunTest {};

struct SelectionCase {
  const char* name;
  std::vector<int> editions;
  uint32_t namedMask;      // COMP lines already read
  bool nt350;
  int expected;
  uint32_t mask;
};

const SelectionCase kCases[] = {
    {"ServerWithoutComp", {kServer}, 0, false, 0, 0x03E80000u | 0x0002FF8Fu},
    {"ServerWithPlanExplorer", {kServer}, 0x00000400, false, 0, 0x03E80000u | 0x00000400u | 0x00000800u},
    {"ServerWithDocumentation", {kServer}, 0x00000100, false, 0, 0x03E80000u | 0x00000100u | 0x0002F000u},
    {"ServerOnNt350HasNoGraphicalTools", {kServer}, 0, true, 0, (0x03E80000u | 0x0002FF8Fu) & ~0x00000E00u},
    {"DevelopersKitKeepsSamples", {kDevelopersKit}, 0, false, 0, 0x06200000u | 0x00067FC0u},
    {"NothingSelected", {}, 0, false, 1, 0},
};

class Selections : public SilentSelectionTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selections, TurnEditionsIntoTheInstallMask) {
  Start();
  const auto& c = GetParam();
  Silent();
  for (int e : c.editions) run_.editions[e].selected = 1;
  run_.state.InstallMask = c.namedMask;
  run_.state.ComponentsNamed = c.namedMask != 0;
  run_.state.WindowsNT350 = c.nt350;
  ASSERT_EQ(ResolveSilentSelection(run_), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(run_.state.InstallMask, c.mask) << std::hex << run_.state.InstallMask;
  } else {
    EXPECT_NE(Log().find("QX7009BI"), std::string::npos);
  }
}

std::string CaseName(const ::testing::TestParamInfo<SelectionCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Silent, Selections, ::testing::ValuesIn(kCases), CaseName);

// A directory the product's longest file would not fit under ends the run before any copy.
TEST_F(SilentSelectionTest, AnInstallDirectoryTooLongForTheMediumIsRefused) {
  Start();
  Silent();
  run_.editions[kServer].selected = 1;
  std::string directory = "C:";
  while (directory.size() < 240) directory += directory.size() % 10 == 2 ? '\\' : 'A';
  run_.state.InstallDirectory = directory + "\\";
  EXPECT_EQ(ResolveSilentSelection(run_), 19);
  std::string log = Log();
  EXPECT_NE(log.find("QX70210I"), std::string::npos) << log;
  EXPECT_NE(log.find("266 characters"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70113I"), std::string::npos) << log;
}

TEST_F(SilentSelectionTest, Windows95RemovesEditionsItCannotTake) {
  Start();
  Silent();
  run_.editions[kServer].selected = 1;
  run_.editions[kRuntimeKit].selected = 1;
  EXPECT_EQ(CheckSilentWindows95Editions(run_), 1);
  EXPECT_FALSE(run_.EditionSelected(kServer));
  std::string log = Log();
  EXPECT_NE(log.find("QX70054I"), std::string::npos);
  EXPECT_NE(log.find("QX7 Server"), std::string::npos);
  EXPECT_NE(log.find("QX7009BI"), std::string::npos);

  SetupRun sdk;
  sdk.editions[kDevelopersKit].selected = 1;
  EXPECT_EQ(CheckSilentWindows95Editions(sdk), 0);
}

TEST_F(SilentSelectionTest, InstalledMarkersWinOverTheResponseFile) {
  Start();
  Silent();
  run_.editions[kServer].selected = 1;
  run_.state.ODBCDriverManagerWanted = 0;
  run_.state.ODBCDriverManagerFound = 1;
  run_.state.DocsFromMediumFound = 1;
  ASSERT_EQ(ResolveSilentSelection(run_), 0);
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, 1u);
  EXPECT_EQ(run_.state.DocsFromMedium, 1u);
}

TEST_F(SilentSelectionTest, WebDirectoriesFollowTheInstallDriveAndTheKeywords) {
  machine::DriveConfig e;
  e.letter = 'E';
  options_.drives = {e};
  Start();
  Silent();
  run_.editions[kWebConnection].selected = 1;
  run_.state.WebOnly = 1;
  run_.state.InstallDirectory = "E:\\ZEDEDI\\";
  ASSERT_EQ(ResolveSilentSelection(run_), 0);
  EXPECT_EQ(run_.state.WebRoot, "E:\\qx7www");
  EXPECT_EQ(run_.state.WebMacro, "E:\\qx7www\\macro");
  EXPECT_EQ(run_.state.WebCgi, "E:\\qx7www\\cgi-bin");

  SetupRun keyed;
  keyed.state = run_.state;
  keyed.editions = run_.editions;
  keyed.ResponseKeyword("WWW_DIR")->value = "e:\\web";
  ASSERT_EQ(ResolveSilentSelection(keyed), 0);
  EXPECT_EQ(keyed.state.WebRoot, "E:\\WEB");
  EXPECT_EQ(keyed.state.WebMacro, "E:\\WEB\\macro");

  SetupRun refused;
  refused.state = run_.state;
  refused.editions = run_.editions;
  refused.ResponseKeyword("HTML_DIR")->value = "D:\\ONCD";  // the medium is a CD-ROM
  EXPECT_EQ(ResolveSilentSelection(refused), 19);
}

TEST_F(SilentSelectionTest, ShortageOfTheTargetDriveEndsTheRun) {
  options_.systemDriveMb = 12;  // the Server edition needs tens of megabytes
  Start();
  Silent();
  run_.editions[kServer].selected = 1;
  EXPECT_EQ(ResolveSilentSelection(run_), 1);
  EXPECT_NE(Log().find("QX70113I"), std::string::npos);
}

}  // namespace
}  // namespace qx7::setup
