#include "setup/wizard/target_directory_page.h"

#include "toolkit/dialogs.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/page_test_support.h"

namespace qx7::setup {
namespace {

using testing::WizardPageTest;

class TargetPageTest : public WizardPageTest {
 protected:
  // A removable A: and a fixed E: of 1 MB besides C: and the medium in D:.
  void StartWithDrives() {
    machine::DriveConfig floppy;
    floppy.letter = 'A';
    floppy.kind = machine::DriveKind::kRemovable;
    machine::DriveConfig small;
    small.letter = 'E';
    small.capacityBytes = 1024 * 1024;
    options_.drives = {floppy, small};
    StartInteractive();
  }
  static std::string Continue(const std::string& typed) {
    return "dialog FFullInstDlgProc 6600\n  set FDefaultPath = \"" + typed + "\"\n  event CONTINUE\n";
  }
  // The wait cursor is not left on: the cursor before a new one is the arrow.
  static void ExpectCursorRestored() {
    HCURSOR before = HShowWaitCursor();
    EXPECT_EQ(before, QX7_ARROW_CURSOR);
    FRestoreCursor(before);
  }
};

TEST_F(TargetPageTest, FirstVisitShowsTheSpaceTheTextsAndTheDefaultDirectory) {
  StartInteractive();
  Select({kServer});
  run_.state.EditionSizeText = " 45.3";
  UseDialogScript("dialog FFullInstDlgProc 6600\n  event BACK\n");
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Items("FSpaceListIn"), (std::vector<std::string>{" 45.3", ""}));
  std::vector<std::string> texts = Items("FTextListIn");
  EXPECT_EQ(texts, (std::vector<std::string>{LoadDialogString(run_, 7070, 260), LoadDialogString(run_, 7171, 260)}));
  EXPECT_FALSE(texts[0].empty());
  EXPECT_FALSE(texts[1].empty());
  EXPECT_EQ(Symbol("EditReadOnly"), "FALSE");
  EXPECT_EQ(Symbol("FDefaultPath"), "C:\\ZEDEDI");
  EXPECT_EQ(Symbol("FDefaultIfBlankPath"), "C:\\ZEDEDI");
  EXPECT_EQ(Symbol("Next"), "Install");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"dialog FFullInstDlgProc 6600", "pop FFullInstDlgProc 6600"}));
  EXPECT_EQ(run_.state.Page, WizardPage::kInstallType);
}

TEST_F(TargetPageTest, ListsAreBuiltOnceButTheButtonAndTheSpaceFollowTheEditions) {
  StartInteractive();
  Select({kServer});
  run_.state.EditionSizeText = "45.3";
  UseDialogScript("dialog FFullInstDlgProc 6600\n  event BACK\ndialog FFullInstDlgProc 6600\n  event BACK\n");
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Symbol("Next"), "Install");
  Select({kWebConnection});
  run_.state.EditionSizeText = "99.9";
  run_.state.InstallDirectory = "C:\\ELSEWHERE\\";
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Items("FSpaceListIn"), (std::vector<std::string>{"99.9", ""}));
  EXPECT_TRUE(Has(Transcript(), "in FSpaceListIn = 99.9, \"\"\n")) << Transcript();
  EXPECT_EQ(Items("FTextListIn").size(), 2u);
  EXPECT_EQ(Symbol("FDefaultPath"), "C:\\ZEDEDI");
  EXPECT_EQ(Symbol("Next"), "Next >");
  EXPECT_TRUE(Has(Transcript(), "in Next = Next >\n")) << Transcript();
}

struct BackCase {
  uint32_t webOnly;
  WizardPage previous;
};
class TargetBack : public TargetPageTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(TargetBack, ReturnsToThePageThatLedHere) {
  StartInteractive();
  Select({kWebConnection});
  run_.state.WebOnly = GetParam().webOnly;
  UseDialogScript("dialog FFullInstDlgProc 6600\n  event BACK\n");
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, GetParam().previous);
}

INSTANTIATE_TEST_SUITE_P(Target, TargetBack,
                         ::testing::Values(BackCase{1, WizardPage::kEdition}, BackCase{0, WizardPage::kInstallType}));

struct PathCase {
  const char* name;
  std::string typed;
  const char* source;     // the installation source directory
  unsigned dialog;        // information dialog shown, 0 for none
  std::string target;     // the target directory afterwards
};

// A directory of length characters on C:, in folders of ten.
std::string LongPath(size_t length) {
  std::string path = "C:";
  while (path.size() < length) path += path.size() % 10 == 2 ? '\\' : 'A';
  if (path.back() == '\\') path.back() = 'B';
  return path;
}

const PathCase kPathCases[] = {
    {"LowerCaseWithoutBackslash", "c:\\qx7", "D:\\", 0, "C:\\QX7\\"},
    {"WithBackslash", "C:\\Program\\QX7\\", "D:\\", 0, "C:\\PROGRAM\\QX7\\"},
    {"Empty", "", "D:\\", 1210, "C:\\ZEDEDI\\"},
    {"CdRom", "D:\\QX7", "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"Floppy", "A:\\QX7", "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"NoSuchDrive", "Q:\\QX7", "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"BadName", "C:\\QX7|X", "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"NoRoomForTheBackslash", "C:\\" + std::string(256, 'A'), "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"TheSourceInOtherCase", "c:\\medium", "C:\\MEDIUM\\", 1205, "C:\\ZEDEDI\\"},
    // Longer than a path buffer: refused, not the end of the run.
    {"LongerThanAPathBuffer", LongPath(300), "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"ExactlyAPathBuffer", LongPath(260), "D:\\", 6400, "C:\\ZEDEDI\\"},
    // The medium's longest file (25 characters) must fit under it in 259.
    {"TheMediumsLongestFileWouldNotFit", LongPath(234), "D:\\", 6400, "C:\\ZEDEDI\\"},
    {"TheMediumsLongestFileJustFits", LongPath(233), "D:\\", 0, LongPath(233) + "\\"},
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class TypedPaths : public TargetPageTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(TypedPaths, AreTakenInTargetFormOrRefusedWithTheirDialog) {
  const PathCase& c = GetParam();
  StartWithDrives();
  run_.state.SourceDirectory = c.source;
  run_.state.PredefinedInstall = 0;
  Select({kServer});
  std::string script = Continue(c.typed);
  if (c.dialog) script += "dialog FInfo0DlgProc " + std::to_string(c.dialog) + "\n  event CONTINUE\n";
  UseDialogScript(script);
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.InstallDirectory, c.target);
  EXPECT_EQ(run_.state.Page, c.dialog ? WizardPage::kTargetDirectory : WizardPage::kDone);
  // The predefined install is committed before the directory is checked.
  EXPECT_EQ(run_.state.PredefinedInstall, 1u);
  EXPECT_EQ(run_.state.InstallMask, run_.state.EditionMask);
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, 1u);
  std::vector<std::string> shown = Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "pop FFullInstDlgProc 6600");
  EXPECT_EQ(Count(Transcript(), "dialog FInfo0DlgProc"), c.dialog ? 1u : 0u) << Transcript();
  ExpectCursorRestored();
}

std::string PathName(const ::testing::TestParamInfo<PathCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Target, TypedPaths, ::testing::ValuesIn(kPathCases), PathName);

// On code page 932 "C:\QX7" and a character whose second byte is 0x5C is one folder that
// ends in no backslash, and one whose second byte is 0x7C is a valid name: both are taken.
TEST_F(TargetPageTest, DoubleByteNamesOnCodePage932AreTaken) {
  options_.codePage = 932;
  StartInteractive();
  Select({kServer});
  UseDialogScript(Continue("C:\\QX7\x83\x5C") + Continue("C:\\QX7\\\x83\x7C"));
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\QX7\x83\x5C\\");
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\QX7\\\x83\x7C\\");
  EXPECT_EQ(Count(Transcript(), "dialog FInfo0DlgProc"), 0u) << Transcript();
}

TEST_F(TargetPageTest, TheWebConnectionLeadsToItsDirectories) {
  StartInteractive();
  Select({kServer, kWebConnection});
  UseDialogScript(Continue("C:\\QX7"));
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kWebDirectories);
}

TEST_F(TargetPageTest, AnInstalledCopyFixesTheDirectory) {
  StartInteractive();
  run_.state.ExistingPathFound = 1;
  run_.state.InstallDirectory = "C:\\PRODUCT\\";
  Select({kServer});
  // What the user types is not checked (it would be refused) and not taken.
  UseDialogScript(Continue(""));
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Items("FTextListIn"), (std::vector<std::string>{LoadDialogString(run_, 7272, 260),
                                                            LoadDialogString(run_, 7373, 260)}));
  EXPECT_FALSE(Items("FTextListIn")[0].empty());
  EXPECT_FALSE(Items("FTextListIn")[1].empty());
  EXPECT_NE(Items("FTextListIn")[0], LoadDialogString(run_, 7070, 260));
  const std::string t = Transcript();
  EXPECT_TRUE(Has(t, "in EditReadOnly = TRUE\n  in FDefaultPath = C:\\PRODUCT\n")) << t;
  EXPECT_FALSE(Has(t, "FInfo0DlgProc")) << t;
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\PRODUCT\\");
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
  EXPECT_EQ(run_.state.InstallMask, run_.state.EditionMask);
}

struct ShortageCase {
  const char* name;
  std::string answers;   // the script's answers from the shortage dialog on
  WizardPage next;
};
const ShortageCase kShortageCases[] = {
    {"Back", "dialog FInfo0DlgProc 6300\n  event BACK\n", WizardPage::kTargetDirectory},
    {"Continue", "dialog FInfo0DlgProc 6300\n  event CONTINUE\n", WizardPage::kDone},
    {"Cancel", "dialog FInfo0DlgProc 6300\n  event CANCEL\n", WizardPage::kDone},
    {"ExitStayThenBack",
     "dialog FInfo0DlgProc 6300\n  event EXIT\ndialog FQuitDlgProc 200\n  event CONTINUE\n"
     "dialog FInfo0DlgProc 6300\n  event BACK\n",
     WizardPage::kTargetDirectory},
};

void PrintTo(const ShortageCase& c, std::ostream* os) { *os << c.name; }

class Shortage : public TargetPageTest, public ::testing::WithParamInterface<ShortageCase> {};

TEST_P(Shortage, ShowsTheSpaceDialogWhoseBackKeepsThePage) {
  StartWithDrives();
  Select({kServer});
  UseDialogScript(Continue("E:\\QX7") + GetParam().answers);
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, GetParam().next);
  // The choice stays committed whatever the answer.
  EXPECT_EQ(run_.state.InstallDirectory, "E:\\QX7\\");
  EXPECT_EQ(run_.state.InstallMask, run_.state.EditionMask);
  std::vector<std::string> shown = Shown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 2], "pop FInfo0DlgProc 6300");
  EXPECT_EQ(shown.back(), "pop FFullInstDlgProc 6600");
  ExpectCursorRestored();
}

std::string ShortageName(const ::testing::TestParamInfo<ShortageCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Target, Shortage, ::testing::ValuesIn(kShortageCases), ShortageName);

TEST_F(TargetPageTest, HelpAndARefusedQuitShowThePageAgain) {
  StartInteractive();
  UseDialogScript(
      "dialog FFullInstDlgProc 6600\n  event HELP\n"
      "dialog FHelpButtDlgProc 5115\n  event CANCEL\n"
      "dialog FFullInstDlgProc 6600\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FFullInstDlgProc 6600\n  event README\n"
      "dialog FFullInstDlgProc 6600\n  event BACK\n");
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "dialog FFullInstDlgProc 6600", "dialog FHelpButtDlgProc 5115", "pop FHelpButtDlgProc 5115",
                         "dialog FFullInstDlgProc 6600 again", "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                         "dialog FFullInstDlgProc 6600 again", "dialog FFullInstDlgProc 6600 again",
                         "pop FFullInstDlgProc 6600"}));
  EXPECT_EQ(Items("HelpTopicListIn").size(), 6u);
}

TEST_F(TargetPageTest, ExitThenQuitEndsTheProcessWithZero) {
  StartInteractive();
  UseDialogScript("dialog FFullInstDlgProc 6600\n  event EXIT\ndialog FQuitDlgProc 200\n  event EXIT\n");
  EXPECT_EQ(ExitCodeOf([&] { TargetDirectoryPage(run_); }), 0);
  EXPECT_FALSE(std::ifstream(HostC("WINNT/qx7.mif")).good());
}

TEST_F(TargetPageTest, SilentRunBuildsTheListsAndShowsNothing) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  run_.state.InstallMask = 0x5;
  ASSERT_EQ(TargetDirectoryPage(run_), 0);
  EXPECT_EQ(Items("FSpaceListIn").size(), 2u);
  EXPECT_EQ(run_.state.InstallMask, 0x5u);
  EXPECT_FALSE(Has(Transcript(), "dialog ")) << Transcript();
}

struct TargetFault {
  const char* name;
  const char* function;
  uint32_t nth;
  const char* pattern;
};
const TargetFault kTargetFaults[] = {
    {"SpaceItem", "FAddListItem", 1, "FSpaceListIn"},
    {"EmptySpaceItem", "FAddListItem", 2, "FSpaceListIn"},
    {"FirstText", "FAddListItem", 1, "FTextListIn"},
    {"SecondText", "FAddListItem", 2, "FTextListIn"},
    {"DefaultPath", "FSetSymbolValue", 1, "FDefaultPath"},
    {"DefaultIfBlank", "FSetSymbolValue", 1, "FDefaultIfBlankPath"},
};

class TargetListFaults : public TargetPageTest, public ::testing::WithParamInterface<TargetFault> {};

TEST_P(TargetListFaults, Return135WithoutShowingThePage) {
  StartInteractive();
  UseDialogScript("");
  Fail(GetParam().function, GetParam().nth, 8, GetParam().pattern);
  EXPECT_EQ(TargetDirectoryPage(run_), 135);
  EXPECT_EQ(run_.state.TargetListsBuilt, 0u);
  EXPECT_FALSE(Has(Transcript(), "dialog ")) << Transcript();
}

std::string TargetFaultName(const ::testing::TestParamInfo<TargetFault>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Target, TargetListFaults, ::testing::ValuesIn(kTargetFaults), TargetFaultName);

}  // namespace
}  // namespace qx7::setup
