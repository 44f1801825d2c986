// The custom components page: its lists for several edition choices, the fixed lists, the
// sub-dialogs and their read-back, the path field and the page's transitions.
#include "setup/wizard/custom_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "setup/wizard/choice_pages_test_support.h"
#include "setup/base/dialog_runner.h"
#include "setup/base/sizes.h"

namespace qx7::setup {
namespace {

class CustomPageTest : public testing::ChoicePageTest {
 protected:
  void SetUp() override {
    options_.drives.push_back({'A', machine::DriveKind::kRemovable, 0, 512, ""});
  }
  void Arrange(const std::vector<int>& selected) {
    StartInteractive();
    for (int e : selected) run_.editions[e].selected = 1;
    run_.state.BaseMask = 0x03E80000;
    run_.state.DocumentationMask = kDocumentationBits;
    run_.state.BaseSizeText = "12.3";
    run_.state.Page = WizardPage::kCustomComponents;
  }
  std::string Cost(int row) {
    std::string text;
    ComponentCostMB(run_, row, text);
    return text;
  }
  std::string DocsCost() {
    std::string text;
    CopyListCostMB(run_, run_.state.DocumentationMask, text);
    return text;
  }
  static double Number(const std::string& text) { return std::atof(text.c_str()); }
  static std::string Mb(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", v);
    return text;
  }
};

// ---- The lists for an edition choice -------------------------------------------------

struct ListsCase {
  const char* name;
  std::vector<int> selected;
  std::vector<int> installedEditions;
  std::vector<int> installedRows;
  bool nt350;
  bool odbcManagerFound;
  const char* check;          // "CCheckListIn"
  const char* greyed;         // "COptionsGreyed"
  const char* toolsGreyed;    // "AOptionsGreyed" ("" when the tools are not built)
  const char* languagesGreyed;
  bool languagesBuilt;        // "SCheckListIn" / "SStatusListIn" built by the page
};
void PrintTo(const ListsCase& c, std::ostream* os) { *os << c.name; }

const ListsCase kListsCases[] = {
    {"ServerFresh", {kServer}, {}, {}, false, false, "ON,ON,ON,ON,OFF,OFF,OFF,OFF", "5,6,7,1", "1", "", true},
    {"Nt350Server", {kServer}, {}, {}, true, false, "ON,OFF,ON,ON,OFF,OFF,OFF,OFF", "2,5,6,7,1", "", "", true},
    {"WebAndRuntimeOnly", {kWebConnection, kRuntimeKit}, {}, {}, false, false, "ON,ON,ON,ON,OFF,OFF,OFF,OFF",
     "5,6,7,8,1", "1", "", false},
    {"ServerWithKoreanInstalled", {kServer}, {}, {25}, false, false, "ON,ON,ON,ON,OFF,OFF,OFF,ON", "5,6,7,1", "1",
     "2", true},
    {"SingleUserOverInstalledParts", {kSingleUser}, {}, {17, 18, 19, 20, 21, 22, 23}, false, true,
     "ON,ON,ON,ON,ON,OFF,OFF,OFF", "2,6,7,1,3,4,5,6,7", "1,2,3", "", true},
    {"OdbcInstalledWithoutManager", {kServer}, {}, {20}, false, false, "ON,ON,ON,ON,OFF,OFF,OFF,OFF", "5,6,7,1", "1",
     "", true},
    {"GatewayAllLanguagesInstalled", {kGatewayMultiUser}, {}, {24, 25, 26, 27}, false, false,
     "ON,ON,ON,ON,OFF,OFF,OFF,ON", "5,6,7,8,1", "1", "1,2,3,4", true},
    {"DevelopersKitOnly", {kDevelopersKit}, {}, {}, false, false, "ON,ON,ON,ON,ON,OFF,OFF,OFF", "6,7,8,1", "1", "",
     false},
    {"RuntimeOverInstalledServer", {kRuntimeKit}, {kServer, kSingleUser}, {}, false, false,
     "ON,ON,ON,ON,ON,OFF,OFF,OFF", "6,7,1", "1", "", true},
};

class CustomPageLists : public CustomPageTest, public ::testing::WithParamInterface<ListsCase> {};

TEST_P(CustomPageLists, RowsSizesAndGreyedRowsFollowTheEditionsAndWhatIsInstalled) {
  const ListsCase& c = GetParam();
  Arrange(c.selected);
  for (int e : c.installedEditions) run_.editions[e].installed = 1;
  for (int r : c.installedRows) Install(r);
  run_.state.WindowsNT350 = c.nt350;
  run_.state.ODBCDriverManagerFound = c.odbcManagerFound;
  Silent();
  UseDialogScript("");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(run_.state.CustomDynamicListsBuilt, 1u);
  EXPECT_EQ(run_.state.CustomFixedListsBuilt, 1u);

  EXPECT_EQ(Joined("CCheckListIn"), c.check);
  EXPECT_EQ(Joined("COptionsGreyed"), c.greyed);
  EXPECT_EQ(Joined("AOptionsGreyed"), c.toolsGreyed);
  EXPECT_EQ(Joined("SOptionsGreyed"), c.languagesGreyed);
  std::vector<std::string> check = Items("CCheckListIn");

  // Sizes: row 1 the base, rows 3 to 7 measured or "0"; rows 2 and 8 in their own items.
  std::vector<std::string> status = Items("CStatusListIn");
  ASSERT_EQ(status.size(), 6u);
  EXPECT_EQ(status[0], "12.3");
  EXPECT_EQ(status[1], DocsCost());
  EXPECT_EQ(status[2], Cost(kRowOdbc));
  EXPECT_GT(Number(status[2]), 0.0) << "the medium's files have sizes";
  EXPECT_EQ(status[3], check[4] == "ON" ? Cost(kRowSamples) : "0");
  EXPECT_EQ(status[4], "0");
  EXPECT_EQ(status[5], "0");
  double total = 12.3 + Number(status[1]) + Number(status[2]) + Number(status[3]);

  if (c.nt350) {
    EXPECT_EQ(UsGetListLength("ACheckListIn"), 0);
    EXPECT_EQ(UsGetListLength("AStatusListIn"), 0);
    EXPECT_EQ(Symbol("CStatusAdminItem"), "0");
  } else {
    EXPECT_EQ(Joined("ACheckListIn"), "ON,ON,ON");
    std::vector<std::string> tools = {Cost(16), Cost(17), Cost(18)};
    EXPECT_EQ(Items("AStatusListIn"), tools);
    double sum = Number(tools[0]) + Number(tools[1]) + Number(tools[2]);
    EXPECT_EQ(Symbol("CStatusAdminItem"), Mb(sum));
    total += sum;
  }

  if (c.languagesBuilt) {
    EXPECT_EQ(Joined("SCheckListIn"), "ON,ON,ON,ON");
    std::vector<std::string> languages = {Cost(24), Cost(25), Cost(26), Cost(27)};
    EXPECT_EQ(Items("SStatusListIn"), languages);
    double sum = 0;
    for (const auto& l : languages) sum += Number(l);
    EXPECT_EQ(Symbol("CStatusLangItem"), Mb(sum));
    // The languages count only when one of them is installed already (row 8 starts "ON").
    if (check[7] == "ON") total += sum;
  } else {
    EXPECT_EQ(UsGetListLength("SCheckListIn"), 0);
    EXPECT_EQ(Symbol("CStatusLangItem"), "0");
  }
  EXPECT_EQ(Symbol("CTotalSpaceIn"), Mb(total));
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos) << "a silent run shows no dialog";
  EXPECT_EQ(Transcript().find("modeless"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Editions, CustomPageLists, ::testing::ValuesIn(kListsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Fixed lists and rebuilding --------------------------------------------------------

TEST_F(CustomPageTest, FixedListsHoldTitlesQuestionsDescriptionsAndThePath) {
  Arrange({kServer});
  Silent();
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  std::vector<std::string> titles = Items("CTitleListIn");
  ASSERT_EQ(titles.size(), 8u);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(titles[i], LoadDialogString(run_, 8280 + i));
  EXPECT_EQ(titles[0], "Base components");
  // The medium is a CD-ROM: the books question is asked.
  std::vector<std::string> questions = {"", "", LoadDialogString(run_, 9090), LoadDialogString(run_, 92),
                                        "", "", "", ""};
  EXPECT_EQ(Items("CRadio1ListIn"), questions);
  std::vector<std::string> descriptions = Items("CDescListIn");
  ASSERT_EQ(descriptions.size(), 8u);
  EXPECT_EQ(descriptions[0], "");
  EXPECT_EQ(descriptions[1], LoadJoinedText(run_, 350));
  EXPECT_EQ(descriptions[7], LoadJoinedText(run_, 290));
  EXPECT_GT(descriptions[1].size(), LoadDialogString(run_, 350).size()) << "descriptions are joined";
  EXPECT_EQ(Joined("SDescListIn").empty(), false);
  EXPECT_EQ(UsGetListLength("SDescListIn"), 4);
  EXPECT_EQ(UsGetListLength("ADescListIn"), 3);
  EXPECT_EQ(Items("ADescListIn")[0], LoadJoinedText(run_, 220));
  EXPECT_EQ(Joined("CSpaceListIn"), "180,110");
  EXPECT_EQ(Symbol("CFirstItem"), "Administration tools");
  EXPECT_EQ(Symbol("EditReadOnly"), "FALSE");
  EXPECT_EQ(Symbol("CDefaultPath"), "C:\\ZEDEDI");
  EXPECT_EQ(Symbol("CDefaultIfBlankPath"), "C:\\ZEDEDI");
  EXPECT_EQ(Symbol("CDocsRadioIn"), "1");
  EXPECT_EQ(Symbol("CODBCRadioIn"), "0");
  EXPECT_EQ(Symbol("RadioYes"), "Yes");
  EXPECT_EQ(Symbol("RadioNo"), "No");
}

TEST_F(CustomPageTest, BooksQuestionIsLeftOutWhenTheSourceIsNotACdRom) {
  Arrange({kServer});
  run_.state.SourceDirectory = "C:\\SETUP\\";
  run_.state.ExistingPathFound = 1;
  Silent();
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(Items("CRadio1ListIn")[2], "");
  EXPECT_EQ(Symbol("EditReadOnly"), "TRUE");
}

TEST_F(CustomPageTest, DynamicListsAreRebuiltWholeAfterTheEditionChangedAndFixedOnesKept) {
  Arrange({kWebConnection});
  Silent();
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(Joined("CCheckListIn"), "ON,ON,ON,ON,OFF,OFF,OFF,OFF");
  FSetSymbolValue("CDefaultPath", "C:\\TYPED");
  // Shown again without a change: nothing is rebuilt.
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(UsGetListLength("CCheckListIn"), 8);
  // The edition page reports a change: the dynamic lists follow, the fixed ones stay.
  run_.editions[kWebConnection].selected = 0;
  run_.editions[kSingleUser].selected = 1;
  Install(24);
  run_.state.CustomDynamicListsBuilt = 0;
  run_.state.InstallDirectory = "E:\\OTHER\\";
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(Joined("CCheckListIn"), "ON,ON,ON,ON,ON,OFF,OFF,ON");
  EXPECT_EQ(Joined("COptionsGreyed"), "6,7,1");
  EXPECT_EQ(Joined("SOptionsGreyed"), "1");
  EXPECT_EQ(UsGetListLength("CStatusListIn"), 6);
  EXPECT_EQ(UsGetListLength("ACheckListIn"), 3);
  EXPECT_EQ(UsGetListLength("CTitleListIn"), 8);
  EXPECT_EQ(Symbol("CDefaultPath"), "C:\\TYPED");
}

TEST_F(CustomPageTest, AListThatCannotBeBuiltEndsThePageWith135) {
  Arrange({kServer});
  Silent();
  for (const char* list : {"CCheckListIn", "SStatusListIn", "CTitleListIn", "CDescListIn"}) {
    SCOPED_TRACE(list);
    run_.state.CustomDynamicListsBuilt = 0;
    run_.state.CustomFixedListsBuilt = 0;
    Fail("FAddListItem", 1, 8, list);
    EXPECT_EQ(CustomComponentsPage(run_), kListFailed);
    EXPECT_EQ(run_.state.CustomDynamicListsBuilt, 0u);
  }
  run_.state.CustomDynamicListsBuilt = 0;
  Fail("FSetSymbolValue", 1, 8, "CTotalSpaceIn");
  EXPECT_EQ(CustomComponentsPage(run_), kListFailed);
}

// ---- The page shown ------------------------------------------------------------------

TEST_F(CustomPageTest, TheModelessNoteCoversTheMeasuringOnlyOnTheFirstShowing) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event BACK\n"
      "dialog FCustInstDlgProc 6900\n  event BACK\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  std::string t = Transcript();
  EXPECT_EQ(Count(t, "modeless FModelessDlgProc 5101"), 1u);
  EXPECT_LT(t.find("pop FModelessDlgProc 5101"), t.find("dialog FCustInstDlgProc 6900"));
  EXPECT_NE(t.find("in CCheckListIn = ON, ON, ON, ON, OFF, OFF, OFF, OFF"), std::string::npos);
  EXPECT_EQ(Count(t, "pop FCustInstDlgProc 6900"), 2u);
}

TEST_F(CustomPageTest, BackGoesToTheInstallTypePageAndEmptiesTheAvailableSpace) {
  Arrange({kServer});
  FSetSymbolValue("CAvailSpaceIn", "123.4");
  UseDialogScript("dialog FCustInstDlgProc 6900\n  set CDefaultPath = \"c:\\elsewhere\"\n  event BACK\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kInstallType);
  EXPECT_EQ(Symbol("CAvailSpaceIn"), "");
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\") << "Back takes no path";
  EXPECT_EQ(run_.state.PredefinedInstall, 1u);
}

struct ContinueCase {
  const char* name;
  std::vector<int> selected;
  int existingPath;
  const char* typed;
  const char* infoDialog;     // the rejection shown, or ""
  WizardPage page;
  const char* target;
};
void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongPath = "C:\\" + std::string(256, 'P');  // 259 characters

const ContinueCase kContinueCases[] = {
    {"LowerCasePathBecomesTarget", {kServer}, 0, "c:\\qx7", "", WizardPage::kSummary, "C:\\QX7\\"},
    {"WebConnectionGoesToWebPage", {kServer, kWebConnection}, 0, "C:\\QX7\\", "", WizardPage::kWebDirectories,
     "C:\\QX7\\"},
    {"EmptyPathRejected", {kServer}, 0, "", "FInfo0DlgProc 1210", WizardPage::kCustomComponents, "C:\\ZEDEDI\\"},
    {"FloppyRejected", {kServer}, 0, "A:\\QX7", "FInfo0DlgProc 6400", WizardPage::kCustomComponents,
     "C:\\ZEDEDI\\"},
    {"CdRomRejected", {kServer}, 0, "D:\\QX7", "FInfo0DlgProc 6400", WizardPage::kCustomComponents, "C:\\ZEDEDI\\"},
    {"MissingDriveRejected", {kServer}, 0, "Q:\\QX7", "FInfo0DlgProc 6400", WizardPage::kCustomComponents,
     "C:\\ZEDEDI\\"},
    {"InstalledCopyFixesThePath", {kServer}, 1, "c:\\elsewhere", "", WizardPage::kSummary, "C:\\ZEDEDI\\"},
};

class CustomPageContinue : public CustomPageTest, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(CustomPageContinue, TakesTheTypedPathOrKeepsThePage) {
  const ContinueCase& c = GetParam();
  Arrange(c.selected);
  run_.state.ExistingPathFound = c.existingPath;
  std::string script = "dialog FCustInstDlgProc 6900\n  set CDefaultPath = \"" + std::string(c.typed) +
                       "\"\n  event CONTINUE\n";
  if (*c.infoDialog) script += "dialog FInfo0DlgProc *\n  event CONTINUE\n";
  UseDialogScript(script);
  FSetSymbolValue("CAvailSpaceIn", "99.9");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(run_.state.Page, c.page);
  EXPECT_EQ(run_.state.InstallDirectory, c.target);
  EXPECT_EQ(run_.state.PredefinedInstall, 0u);
  std::string t = Transcript();
  if (*c.infoDialog) {
    EXPECT_NE(t.find(std::string("dialog ") + c.infoDialog), std::string::npos) << t;
    EXPECT_EQ(Symbol("CAvailSpaceIn"), "");
  } else {
    EXPECT_EQ(t.find("FInfo0DlgProc"), std::string::npos) << t;
    // The page showed the target drive's free space.
    EXPECT_EQ(Symbol("CAvailSpaceIn"), FreeSpaceText(run_));
    EXPECT_NE(Symbol("CAvailSpaceIn"), "0.0");
    EXPECT_NE(t.find("in CAvailSpaceIn = " + FreeSpaceText(run_) + "\n"), std::string::npos) << t;
  }
  EXPECT_NE(t.find("pop FCustInstDlgProc 6900"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Paths, CustomPageContinue, ::testing::ValuesIn(kContinueCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CustomPageTest, APathThatNoLongerFitsWithItsBackslashIsRefusedLikeAnUnusableOne) {
  Arrange({kServer});
  UseDialogScript("dialog FCustInstDlgProc 6900\n  set CDefaultPath = \"" + kLongPath +
                  "\"\n  event CONTINUE\ndialog FInfo0DlgProc 6400\n  event CONTINUE\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\");
}

TEST_F(CustomPageTest, CancelAndExitAskAndHelpShowsTheCustomHelpThenThePageComesBack) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FCustInstDlgProc 6900\n  event HELP\n"
      "dialog FHelpButtDlgProc 5108\n  event CANCEL\n"
      "dialog FCustInstDlgProc 6900\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FCustInstDlgProc 6900\n  event README\n"
      "dialog FCustInstDlgProc 6900\n  event BACK\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kInstallType);
  EXPECT_EQ(Symbol("CHelpSeen"), "Y");
}

// ---- Sub-dialogs ---------------------------------------------------------------------

TEST_F(CustomPageTest, ToolsDialogGetsItsListsOnceAndItsChecksAreReadBackLater) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
      "dialog FToolkitDlgProc 5100\n  event HELP\n"
      "dialog FHelpButtDlgProc 5109\n  event EXIT\n"
      "dialog FToolkitDlgProc 5100\n  list ACheckListIn = ON, OFF, ON\n  event CONTINUE\n"
      "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
      "dialog FToolkitDlgProc 5100\n  event CANCEL\n"
      "dialog FCustInstDlgProc 6900\n  event BACK\n");
  std::string tools = Cost(16) + ", " + Cost(17) + ", " + Cost(18);
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  std::string t = Transcript();
  // The first opening appends three "1" to the page's three sizes; later ones add nothing.
  EXPECT_NE(t.find("in AStatusListIn = " + tools + ", 1, 1, 1\n"), std::string::npos) << t;
  EXPECT_EQ(UsGetListLength("AStatusListIn"), 6);
  EXPECT_EQ(Count(t, "in indexA = 2"), 3u);
  EXPECT_EQ(Count(t, "pop FToolkitDlgProc 5100"), 2u);
  EXPECT_EQ(Count(t, "pop FHelpButtDlgProc 5109"), 1u);
  EXPECT_EQ(Joined("ACheckListIn"), "ON,OFF,ON");
  EXPECT_EQ(run_.state.ToolsListsBuilt, 1u);
}

TEST_F(CustomPageTest, LanguagesDialogAppendsItsOwnFourItemsOncePerRun) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event NLS\n"
      "dialog FLangDlgProc 4900\n  item SCheckListIn 2 = OFF\n  event CONTINUE\n"
      "dialog FCustInstDlgProc 6900\n  event NLS\n"
      "dialog FLangDlgProc 4900\n  event EXIT\n"
      "dialog FCustInstDlgProc 6900\n  event BACK\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  std::string t = Transcript();
  EXPECT_NE(t.find("in SCheckListIn = ON, ON, ON, ON, ON, ON, ON, ON\n"), std::string::npos) << t;
  EXPECT_NE(t.find("in SCheckListIn = ON, OFF, ON, ON, ON, ON, ON, ON\n"), std::string::npos) << t;
  EXPECT_EQ(Count(t, "in indexS = 1"), 2u);
  EXPECT_EQ(UsGetListLength("SStatusListIn"), 8);
  EXPECT_EQ(Items("SStatusListIn")[4], "1");
  EXPECT_EQ(Joined("SCheckListIn"), "ON,OFF,ON,ON,ON,ON,ON,ON");
}

TEST_F(CustomPageTest, ASubDialogThatCannotBuildItsListsIsThePagesResultOnBack) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event NLS\n"
      "dialog FCustInstDlgProc 6900\n  event BACK\n");
  run_.state.CustomDynamicListsBuilt = 1;  // lists as a previous visit left them
  run_.state.CustomFixedListsBuilt = 1;
  Fail("FAddListItem", 1, 8, "SCheckListIn");
  EXPECT_EQ(CustomComponentsPage(run_), kListFailed);
  EXPECT_EQ(Transcript().find("FLangDlgProc"), std::string::npos);
  EXPECT_EQ(run_.state.LanguagesListsBuilt, 0u);
  EXPECT_EQ(run_.state.Page, WizardPage::kInstallType);
}

TEST_F(CustomPageTest, AHelpThatCannotBuildItsListsEndsTheSubDialogAndThePageWith135) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
      "dialog FToolkitDlgProc 5100\n  event HELP\n"
      "dialog FCustInstDlgProc 6900\n  event HELP\n");
  machine::SetFaultPlan({machine::FaultRule{"FAddListItem", 1, true, 8, "HelpTopicListIn"}});
  EXPECT_EQ(CustomComponentsPage(run_), kListFailed);
  std::string t = Transcript();
  EXPECT_NE(t.find("pop FToolkitDlgProc 5100"), std::string::npos) << t;
  EXPECT_NE(t.find("pop FCustInstDlgProc 6900"), std::string::npos) << t;
  EXPECT_EQ(t.find("FHelpButtDlgProc"), std::string::npos);
}

class CustomPageDescription : public CustomPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CustomPageDescription, ShowsTheTitleAndDescriptionOfTheRowAsked) {
  Arrange({kServer});
  UseDialogScript(std::string("dialog FCustInstDlgProc 6900\n  set CDescription = ") + GetParam() +
                  "\n  event DESCRIPTION\n"
                  "dialog FConfirmDlgProc 5300\n  event CONTINUE\n"
                  "dialog FCustInstDlgProc 6900\n  event BACK\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  int n = std::atoi(GetParam());
  std::vector<std::string> expected = {Items("CTitleListIn")[n - 1], Items("CDescListIn")[n - 1]};
  std::string t = Transcript();
  std::string shown = "in ConfirmTextIn = " + expected[0] + ", " + (expected[1].empty() ? "\"\"" : "");
  EXPECT_NE(t.find(shown), std::string::npos) << t;
  EXPECT_NE(t.find("pop FConfirmDlgProc 5300"), std::string::npos);
  EXPECT_EQ(UsGetListLength("ConfirmTextIn"), 0) << "removed after the dialog";
}

INSTANTIATE_TEST_SUITE_P(Rows, CustomPageDescription, ::testing::Values("1", "4", "8"));

TEST_F(CustomPageTest, SilentRunShowsNoSubDialog) {
  Arrange({kServer});
  Silent();
  UseDialogScript("");
  FSetSymbolValue("CDescription", "2");
  EXPECT_EQ(ShowToolsDialog(run_), 0);
  EXPECT_EQ(ShowLanguagesDialog(run_), 0);
  EXPECT_EQ(ShowDescriptionDialog(run_), 0);
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
}

}  // namespace
}  // namespace qx7::setup
