// The web directories page (its list, the checks of the typed directories, the macro
// directory, transitions) and the update of the web component's response file.
#include "setup/wizard/web_directories_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "image/host_file.h"
#include "setup/wizard/choice_pages_test_support.h"
#include "setup/wizard/custom_page.h"
#include "setup/base/dialog_runner.h"

namespace qx7::setup {
namespace {

class WebPageTest : public testing::ChoicePageTest {
 protected:
  void SetUp() override {
    options_.drives.push_back({'A', machine::DriveKind::kRemovable, 0, 512, ""});
    options_.drives.push_back({'E', machine::DriveKind::kFixed, 0, 4096, ""});
  }
  void Arrange(uint32_t predefined, const char* target = "C:\\ZEDEDI\\") {
    StartInteractive();
    run_.editions[kWebConnection].selected = 1;
    run_.state.PredefinedInstall = predefined;
    run_.state.InstallDirectory = target;
    run_.state.Page = WizardPage::kWebDirectories;
  }
  std::string Directories() const {
    const InstallState& s = run_.state;
    return s.WebRoot + "|" + s.WebMacro + "|" + s.WebCgi + "|" + s.WebDocs;
  }
};

TEST_F(WebPageTest, FirstVisitMovesTheDefaultsToTheTargetDrive) {
  Arrange(0, "E:\\QX7\\");
  UseDialogScript("dialog FWWWInstDlgProc 6000\n  event BACK\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_NE(Transcript().find("in WTextListIn = E:\\qx7www, E:\\qx7www\\cgi-bin, E:\\qx7www\\html\n"),
            std::string::npos)
      << Transcript();
  EXPECT_NE(Transcript().find("in Next = " + LoadDialogString(run_, 15) + "\n"), std::string::npos);
  EXPECT_EQ(Directories(), "E:\\qx7www|E:\\qx7www\\macro|E:\\qx7www\\cgi-bin|E:\\qx7www\\html");
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
  EXPECT_NE(Transcript().find("pop FWWWInstDlgProc 6000"), std::string::npos);
}

struct LeaveCase {
  const char* name;
  uint32_t predefined;
  const char* event;
  WizardPage page;
  const char* next;  // string id of the forward button's caption
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

const LeaveCase kLeaveCases[] = {
    {"CustomBack", 0, "BACK", WizardPage::kCustomComponents, "15"},
    {"CustomContinue", 0, "CONTINUE", WizardPage::kSummary, "15"},
    {"PredefinedBack", 1, "BACK", WizardPage::kTargetDirectory, "1517"},
    {"PredefinedContinue", 1, "CONTINUE", WizardPage::kDone, "1517"},
};

class WebPageLeave : public WebPageTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(WebPageLeave, GoesWhereTheInstallTypeLeads) {
  const LeaveCase& c = GetParam();
  Arrange(c.predefined);
  UseDialogScript(std::string("dialog FWWWInstDlgProc 6000\n  event ") + c.event + "\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, c.page);
  EXPECT_EQ(Symbol("Next"), LoadDialogString(run_, static_cast<unsigned>(std::atoi(c.next))));
}

INSTANTIATE_TEST_SUITE_P(Ways, WebPageLeave, ::testing::ValuesIn(kLeaveCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WebPageTest, ContinueKeepsTheTypedDirectoriesAsTypedAndTheMacroFollowsTheRoot) {
  Arrange(0);
  UseDialogScript(
      "dialog FWWWInstDlgProc 6000\n  list WTextListIn = c:\\Web\\Root, E:\\cgi, c:\\web\\html\n  event CONTINUE\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kSummary);
  EXPECT_EQ(Directories(), "c:\\Web\\Root|c:\\Web\\Root\\macro|E:\\cgi|c:\\web\\html");
}

TEST_F(WebPageTest, ARejectedDirectoryKeepsThePageAndThoseBeforeItTheirNewValue) {
  Arrange(0);
  UseDialogScript(
      "dialog FWWWInstDlgProc 6000\n  list WTextListIn = C:\\NEWROOT, A:\\cgi, C:\\newdocs\n  event CONTINUE\n"
      "dialog FInfo0DlgProc 6400\n  event CONTINUE\n"
      "dialog FWWWInstDlgProc 6000\n  event BACK\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kWebDirectories);
  EXPECT_EQ(Directories(), "C:\\NEWROOT|C:\\NEWROOT\\macro|C:\\qx7www\\cgi-bin|C:\\qx7www\\html");
  // Shown again: the list keeps the user's edits and is not rebuilt.
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_NE(Transcript().find("in WTextListIn = C:\\NEWROOT, A:\\cgi, C:\\newdocs\n"), std::string::npos);
  EXPECT_EQ(UsGetListLength("WTextListIn"), 3);
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
}

// A root of n characters in components of at most 50.
std::string LongRoot(size_t n) {
  std::string root = "C:";
  while (root.size() < n) {
    size_t part = std::min<size_t>(50, n - root.size() - 1);
    root += "\\" + std::string(part, 'W');
  }
  return root;
}

TEST_F(WebPageTest, ARootWithoutRoomForTheMacroDirectoryIsRefusedLikeAnUnusablePath) {
  Arrange(0);
  const std::string fits = LongRoot(kWebDirectoryMax - 6);
  const std::string tooLong = LongRoot(kWebDirectoryMax - 5);
  ASSERT_EQ(fits.size(), 257u);
  UseDialogScript("dialog FWWWInstDlgProc 6000\n  item WTextListIn 1 = " + tooLong +
                  "\n  event CONTINUE\n"
                  "dialog FInfo0DlgProc 6400\n  event CONTINUE\n"
                  "dialog FWWWInstDlgProc 6000\n  item WTextListIn 1 = " +
                  fits + "\n  event CONTINUE\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kWebDirectories);
  EXPECT_EQ(run_.state.WebRoot, "C:\\qx7www");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kSummary);
  EXPECT_EQ(run_.state.WebRoot, fits);
  EXPECT_EQ(run_.state.WebMacro, fits + "\\macro");
  EXPECT_EQ(run_.state.WebMacro.size(), kWebDirectoryMax);
}

TEST_F(WebPageTest, CancelAndExitAskAndHelpIsIgnored) {
  Arrange(0);
  UseDialogScript(
      "dialog FWWWInstDlgProc 6000\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FWWWInstDlgProc 6000\n  event HELP\n"
      "dialog FWWWInstDlgProc 6000\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FWWWInstDlgProc 6000\n  event CONTINUE\n");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kSummary);
  EXPECT_EQ(Transcript().find("FHelpButtDlgProc"), std::string::npos);
}

TEST_F(WebPageTest, SilentRunShowsNothingAndStillSetsTheDirectories) {
  Arrange(1, "E:\\QX7\\");
  Silent();
  UseDialogScript("");
  ASSERT_EQ(WebDirectoriesPage(run_), 0);
  EXPECT_EQ(Directories(), "E:\\qx7www|E:\\qx7www\\macro|E:\\qx7www\\cgi-bin|E:\\qx7www\\html");
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
  EXPECT_EQ(Transcript().find("pop "), std::string::npos);
}

TEST_F(WebPageTest, AListThatCannotBeBuiltEndsThePageWith135) {
  Arrange(0);
  UseDialogScript("");
  Fail("FAddListItem", 2, 8, "WTextListIn");
  EXPECT_EQ(WebDirectoriesPage(run_), kListFailed);
  EXPECT_EQ(run_.state.WebListsBuilt, 0u);
}

// ---- The response file ---------------------------------------------------------------

class WebResponseFile : public WebPageTest {
 protected:
  void ArrangeFile(const std::string& text) {
    Arrange(0, "C:\\QX7\\");
    machine::MakeHostDirs(HostC("QX7/www"));
    std::ofstream(HostC("QX7/www/setup.iss"), std::ios::binary) << text;
    run_.state.WebRoot = "C:\\web";
    run_.state.WebMacro = "C:\\web\\macro";
    run_.state.WebCgi = "C:\\web\\cgi-bin";
    run_.state.WebDocs = "C:\\web\\html";
  }
  std::string File() { return ReadHost(HostC("QX7/www/setup.iss")); }
  bool TempLeft() { return std::filesystem::exists(HostC("QX7/www/temp.iss")); }
};

TEST_F(WebResponseFile, PathLinesTakeTheDirectoriesInOrderAndOtherLinesStayByteForByte) {
  const std::string longLine = "; " + std::string(400, 'x') + " szPath=no\r\n";
  ArrangeFile(
      "[InstallShield Silent]\r\n"
      "szPath=C:\\old\\root\r\n"
      "REM SZPATH = C:\\remark\r\n"
      "   rem szpath=lower remark\r\n"
      "Other=1\r\n"
      "  SET  SzPath  C:\\old set form\r\n"
      "SZPATHS=keep\r\n"
      "NoValueLine\r\n"
      "\r\n" +
      longLine +
      "szpath = third\r\n"
      "SZPATH=fourth\r\n"
      "SZPATH=fifth\r\n"
      "last line without end");
  ASSERT_EQ(UpdateWebResponseFile(run_), 0);
  EXPECT_EQ(File(),
            "[InstallShield Silent]\r\n"
            "szPath = C:\\web\\\r\n"
            "REM SZPATH = C:\\remark\r\n"
            "   rem szpath=lower remark\r\n"
            "Other=1\r\n"
            "SzPath = C:\\web\\macro\\\r\n"
            "SZPATHS=keep\r\n"
            "NoValueLine\r\n"
            "\r\n" +
                longLine +
                "szpath = C:\\web\\cgi-bin\\\r\n"
                "SZPATH = C:\\web\\html\\\r\n"
                "SZPATH=fifth\r\n"
                "last line without end");
  EXPECT_FALSE(TempLeft());
}

TEST_F(WebResponseFile, AMissingResponseFileChangesNothing) {
  Arrange(0, "C:\\QX7\\");
  machine::MakeHostDirs(HostC("QX7/www"));
  EXPECT_EQ(UpdateWebResponseFile(run_), kFileOpenFailed);
  EXPECT_FALSE(std::filesystem::exists(HostC("QX7/www/temp.iss")));
}

TEST_F(WebResponseFile, ATemporaryFileThatCannotBeOpenedLeavesTheResponseFileAsItWas) {
  ArrangeFile("SZPATH=old\r\n");
  Fail("fopen", 1, 5, "*temp.iss");
  EXPECT_EQ(UpdateWebResponseFile(run_), kFileOpenFailed);
  EXPECT_EQ(File(), "SZPATH=old\r\n");
  EXPECT_FALSE(TempLeft());
  // The response file itself is closed again: a second update goes through.
  machine::SetFaultPlan({});
  EXPECT_EQ(UpdateWebResponseFile(run_), 0);
  EXPECT_EQ(File(), "SZPATH = C:\\web\\\r\n");
}

TEST_F(WebResponseFile, AReadThatFailsHalfWayDoesNotReplaceTheResponseFile) {
  ArrangeFile("A=1\r\nSZPATH=old\r\nB=2\r\n");
  Fail("fgets", 2, 30);
  EXPECT_EQ(UpdateWebResponseFile(run_), kFileOpenFailed);
  EXPECT_EQ(File(), "A=1\r\nSZPATH=old\r\nB=2\r\n");
  EXPECT_FALSE(TempLeft());
}

// The copy replaces the file in one rename: a rename that fails leaves the old answers and
// no copy beside them.
TEST_F(WebResponseFile, AReplaceThatFailsLeavesTheResponseFileAsItWas) {
  ArrangeFile("SZPATH=old\r\nOther=1\r\n");
  Fail("MoveFileExA", 1, 32, "*temp.iss");
  EXPECT_EQ(UpdateWebResponseFile(run_), kFileOpenFailed);
  EXPECT_EQ(File(), "SZPATH=old\r\nOther=1\r\n");
  EXPECT_FALSE(TempLeft());
}

}  // namespace
}  // namespace qx7::setup
