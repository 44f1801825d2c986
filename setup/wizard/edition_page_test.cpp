/*
 * Runs EditionPage against scripted dialogs and checks what it leaves behind: the selected
 * editions, the masks, the next page and the symbols. A test starts an interactive run, hands over
 * a script of dialogs with the list contents and event that answer them, and then calls the page.
 * Results are read back from run_ and from a transcript that records which dialogs were shown,
 * what they were given and when they were popped. State carries over between two calls within one
 * test, which is how the tests of repeated visits work. Parameterized tables cover the box
 * combinations, the Windows 95 rules, the change symbol and the list failures.
 */
#include "setup/wizard/edition_page.h"

#include <cstdio>

#include "setup/wizard/page_test_support.h"
#include "setup/base/sizes.h"

namespace qx7::setup {
namespace {

using testing::WizardPageTest;

// Expected masks are worked out here from the edition table, apart from the page's own loop over
// the boxes, so the two calculations check one another.
class EditionPageTest : public WizardPageTest {
 protected:
  // The masks the edition page makes of rows.
  struct Masks {
    uint32_t base = 0, edition = 0, documentation = 0;
  };
  // ORs the table rows together the way the page does: optional bits go into the edition mask but
  // not into the base mask, and the documentation mask is cut from the finished edition mask. No
  // rows gives three zero masks.
  static Masks MasksOf(std::initializer_list<int> rows) {
    // A new run supplies the rows, so nothing the page did to run_ can leak into the expected
    // values.
    SetupRun fresh;
    Masks m;
    for (int r : rows) {
      m.base |= fresh.editions[r].baseMask;
      m.edition |= fresh.editions[r].baseMask | fresh.editions[r].optionalMask;
    }
    m.documentation = m.edition & kDocumentationBits;
    return m;
  }
  // Rows come back in ascending row order, not box order, so expected vectors must be written that
  // way. With all four boxes checked the gateway, box 4, is listed before the Developer's Kit, box
  // 2.
  std::vector<int> SelectedRows() const {
    std::vector<int> rows;
    for (int r = 0; r < kEditionCount; ++r)
      if (run_.EditionSelected(r)) rows.push_back(r);
    return rows;
  }
};

struct BoxCase {
  const char* name;
  const char* boxes;           // the list the user leaves
  const char* event;
  std::vector<int> selected;   // edition rows selected afterwards
  // Also 1 when no box is checked: ReadBoxes starts from 1 and clears it on a checked box other
  // than the third.
  uint32_t webOnly;
  WizardPage next;
  bool message;                // 0x4000008C shown
};

// The comparison with "ON" is exact, so "on" counts as unchecked and ends like the empty list.
// With nothing checked WebOnly is 1, yet Continue does not lead to the target directory page,
// because the page tests for an empty choice before it looks at WebOnly.
const BoxCase kBoxCases[] = {
    {"ServerOnly", "ON, OFF, OFF, OFF", "CONTINUE", {kServer}, 0, WizardPage::kInstallType, false},
    {"KitOnly", "OFF, ON, OFF, OFF", "CONTINUE", {kDevelopersKit}, 0, WizardPage::kInstallType, false},
    {"WebOnly", "OFF, OFF, ON, OFF", "CONTINUE", {kWebConnection, kRuntimeKit}, 1, WizardPage::kTargetDirectory,
     false},
    {"GatewayOnly", "OFF, OFF, OFF, ON", "CONTINUE", {kGatewayMultiUser}, 0, WizardPage::kInstallType, false},
    {"ServerAndWeb", "ON, OFF, ON, OFF", "CONTINUE", {kServer, kWebConnection}, 0, WizardPage::kInstallType, false},
    {"AllFour", "ON, ON, ON, ON", "CONTINUE", {kServer, kGatewayMultiUser, kDevelopersKit, kWebConnection}, 0,
     WizardPage::kInstallType, false},
    {"NothingContinue", "OFF, OFF, OFF, OFF", "CONTINUE", {}, 1, WizardPage::kEdition, true},
    {"LowerCaseOnIsUnchecked", "on, OFF, OFF, OFF", "CONTINUE", {}, 1, WizardPage::kEdition, true},
    {"NothingBack", "OFF, OFF, OFF, OFF", "BACK", {}, 1, WizardPage::kWelcome, false},
    // Back keeps the choice, and the web-only case selects the Runtime Kit only on Continue.
    {"WebOnlyBack", "OFF, OFF, ON, OFF", "BACK", {kWebConnection}, 1, WizardPage::kWelcome, false},
    {"ServerBack", "ON, OFF, OFF, OFF", "BACK", {kServer}, 0, WizardPage::kWelcome, false},
};

class EditionBoxes : public EditionPageTest, public ::testing::WithParamInterface<BoxCase> {};

// The expected masks are built from the rows in the case, so a row added to the table needs no
// mask values of its own.
TEST_P(EditionBoxes, BecomeTheEditionsMasksAndNextPage) {
  const BoxCase& c = GetParam();
  StartInteractive();
  std::string script = std::string("dialog FProdDlgProc 5800\n  list PCheckListIn = ") + c.boxes + "\n  event " +
                       c.event + "\n";
  if (c.message) script += "messagebox IDOK \"QX7008CI\"\n";
  UseDialogScript(script);
  // A selection made before (by the command line) does not survive the page.
  run_.editions[kSingleUser].selected = 1;
  // Continue first moves Page to the install type page; in the cases with nothing checked it has
  // to be set back to this value.
  run_.state.Page = WizardPage::kEdition;

  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(SelectedRows(), c.selected);
  EXPECT_EQ(run_.state.WebOnly, c.webOnly);
  EXPECT_EQ(run_.state.Page, c.next);
  Masks want;
  // The Runtime Kit is selected after ReadBoxes has computed the masks, so its bits are not in
  // them. For "WebOnly" two rows are selected, but the masks are those of the Web Connection row
  // alone.
  for (int r : c.selected)
    if (r != kRuntimeKit) {
      Masks one = MasksOf({r});
      want.base |= one.base;
      want.edition |= one.edition;
    }
  want.documentation = want.edition & kDocumentationBits;
  EXPECT_EQ(run_.state.BaseMask, want.base);
  EXPECT_EQ(run_.state.EditionMask, want.edition);
  EXPECT_EQ(run_.state.DocumentationMask, want.documentation);
  const std::string t = Transcript();
  EXPECT_EQ(Has(t, "QX7008CI"), c.message) << t;
  // One pop is expected for Back and Continue alike, since both leave the loop and reach the same
  // PopDialogs call.
  EXPECT_EQ(Count(t, "pop FProdDlgProc 5800"), 1u) << t;
  // The boxes stay as the user left them.
  EXPECT_EQ(Items("PCheckListIn").size(), 4u);
}

std::string BoxName(const ::testing::TestParamInfo<BoxCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Edition, EditionBoxes, ::testing::ValuesIn(kBoxCases), BoxName);

// Literal values are used here in place of MasksOf, which reads the same table as the page and
// would follow a changed row without failing. The optional part adds 0x0002FF8F to the base
// 0x03E80000, giving 0x03EAFF8F, and the documentation bits keep 0x0002F000 of that.
TEST_F(EditionPageTest, ServerMasksAreThoseOfItsTableRow) {
  StartInteractive();
  UseDialogScript("dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(run_.state.BaseMask, 0x03E80000u);
  EXPECT_EQ(run_.state.EditionMask, 0x03EAFF8Fu);
  EXPECT_EQ(run_.state.DocumentationMask, 0x0002F000u);
}

TEST_F(EditionPageTest, WebOnlyMeasuresTheEditionWithItsExtra) {
  StartInteractive();
  UseDialogScript("dialog FProdDlgProc 5800\n  list PCheckListIn = OFF, OFF, ON, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  std::string unused;
  double mb = CopyListCostMB(run_, MasksOf({kWebConnection}).edition, unused);
  // A cost of zero would make the expected text just the extra, "2.2", and the comparison would
  // then say nothing about the copy list.
  ASSERT_GT(mb, 0.0);
  char want[32];
  // The extra is added before rounding to one decimal, in the same order as in the page. A cost of
  // 5.04 gives 7.24 and so "7.2".
  std::snprintf(want, sizeof want, "%3.1f", mb + 2.2);
  EXPECT_EQ(run_.state.EditionSizeText, want);
}

// Box 1 clears WebOnly even though box 3 is checked too, so the branch that measures the size is
// not entered.
TEST_F(EditionPageTest, EditionSizeIsLeftAloneUnlessOnlyTheWebConnectionIsChosen) {
  StartInteractive();
  run_.state.EditionSizeText = "untouched";
  UseDialogScript("dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, ON, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(run_.state.EditionSizeText, "untouched");
}

// The second visit names no list in its script, so the boxes it is given are those left by the
// first.
TEST_F(EditionPageTest, FirstVisitBuildsTheListsAndLaterVisitsShowThemAsLeft) {
  StartInteractive();
  UseDialogScript(
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, ON\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  event BACK\n");
  ASSERT_EQ(EditionPage(run_), 0);
  ASSERT_EQ(EditionPage(run_), 0);
  const std::string t = Transcript();
  EXPECT_TRUE(Has(t, "in PCheckListIn = OFF, OFF, OFF, OFF\n  in PRadioListIn = 0, 0\n  in MorvaInstall missing"))
      << t;
  EXPECT_TRUE(Has(t, "in PCheckListIn = ON, OFF, OFF, ON\n  in PRadioListIn = 0, 0\n")) << t;
  // A second BuildLists would append two more items and make this 4; EditionListsBuilt prevents
  // that.
  EXPECT_EQ(Items("PRadioListIn").size(), 2u);
  // The flags are cleared on entry and read again from the boxes after Back, so both editions are
  // selected once more.
  EXPECT_EQ(SelectedRows(), (std::vector<int>{kServer, kGatewayMultiUser}));
  EXPECT_EQ(run_.state.Page, WizardPage::kWelcome);
}

TEST_F(EditionPageTest, Windows95TellsTheDialogItsPlatform) {
  options_.os = machine::OsVersion::kWin95;
  StartInteractive();
  // This flag is what the page itself tests, both when it builds the lists and when it maps boxes
  // to editions.
  run_.state.Windows95 = 1;
  UseDialogScript("dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_TRUE(Has(Transcript(), "in PRadioListIn = 1, 1\n  in MorvaInstall = Y\n")) << Transcript();
  EXPECT_EQ(Symbol("MorvaInstall"), "Y");
}

// Windows 95 installs the single-user editions from boxes 1 and 4 and refuses the web box
// with the message the unattended run logs, showing the page again with the box cleared.
struct Windows95Case {
  const char* name;
  const char* boxes;
  const char* second;          // the answer to the page shown again ("": not shown again)
  // In row order, as SelectedRows returns them, so the gateway of box 4 stands before the kit of
  // box 2.
  std::vector<int> selected;
  WizardPage next;
  // The list as it stands when the page has returned: the third item is "OFF" where the web box
  // was refused, and the others are as the user left them.
  const char* boxesAfter;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// output; without it the struct would be shown as raw bytes.
void PrintTo(const Windows95Case& c, std::ostream* os) { *os << c.name; }

// In the fourth case "OFF, ON, ON, OFF" is refused and becomes "OFF, ON, OFF, OFF"; Continue on
// the second showing then takes the kit alone. In the last case the refusal leaves no box checked,
// and Back goes to the welcome page without the message about an empty choice.
const Windows95Case kWindows95Cases[] = {
    {"FirstBoxIsTheSingleUserEngine", "ON, OFF, OFF, OFF", "", {kSingleUser}, WizardPage::kInstallType,
     "ON, OFF, OFF, OFF"},
    {"FourthBoxIsTheSingleUserGateway", "OFF, OFF, OFF, ON", "", {kGatewaySingleUser}, WizardPage::kInstallType,
     "OFF, OFF, OFF, ON"},
    {"KitAndBothSingleUserEditions", "ON, ON, OFF, ON", "", {kSingleUser, kGatewaySingleUser, kDevelopersKit},
     WizardPage::kInstallType, "ON, ON, OFF, ON"},
    {"WebIsRefusedAndThePageShownAgain", "OFF, ON, ON, OFF", "event CONTINUE", {kDevelopersKit},
     WizardPage::kInstallType, "OFF, ON, OFF, OFF"},
    {"WebAloneLeavesNothingAfterBack", "OFF, OFF, ON, OFF", "event BACK", {}, WizardPage::kWelcome,
     "OFF, OFF, OFF, OFF"},
};

class Windows95Boxes : public EditionPageTest, public ::testing::WithParamInterface<Windows95Case> {};

TEST_P(Windows95Boxes, OfferTheEditionsWindows95Runs) {
  const Windows95Case& c = GetParam();
  options_.os = machine::OsVersion::kWin95;
  StartInteractive();
  run_.state.Windows95 = 1;
  std::string script = std::string("dialog FProdDlgProc 5800\n  list PCheckListIn = ") + c.boxes + "\n  event CONTINUE\n";
  bool again = *c.second != 0;
  // The second answer sets no list, so the final result depends on the page having cleared the box
  // itself.
  if (again) script += std::string("messagebox IDOK \"QX70054I\"\ndialog FProdDlgProc 5800\n  ") + c.second + "\n";
  UseDialogScript(script);
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(SelectedRows(), c.selected);
  EXPECT_EQ(run_.state.Page, c.next);
  // No case ends with the web box checked, so WebOnly can be 1 here just where nothing is selected
  // and its starting value is left.
  EXPECT_EQ(run_.state.WebOnly, c.selected.empty() ? 1u : 0u);
  const std::string t = Transcript();
  EXPECT_EQ(Has(t, "QX70054I"), again) << t;
  EXPECT_EQ(Has(t, "dialog FProdDlgProc 5800 again"), again) << t;
  if (again) {
    // Checks the list handed to the dialog on its second showing, which proves that the box was
    // cleared before the page came back and not afterwards.
    EXPECT_TRUE(Has(t, "again\n  in PCheckListIn = " + std::string(c.boxesAfter))) << t;
  }
  std::string after;
  // Joins the items in the notation of the case table so that both can be compared as one string.
  for (const auto& item : Items("PCheckListIn")) after += (after.empty() ? "" : ", ") + item;
  EXPECT_EQ(after, c.boxesAfter);
  EXPECT_FALSE(run_.EditionSelected(kServer) || run_.EditionSelected(kGatewayMultiUser) ||
               run_.EditionSelected(kWebConnection));
}

// A web box the toolkit cannot clear is still never taken on Windows 95.
TEST_F(EditionPageTest, OnWindows95AWebBoxThatCannotBeClearedIsStillLeftOut) {
  options_.os = machine::OsVersion::kWin95;
  StartInteractive();
  run_.state.Windows95 = 1;
  UseDialogScript(
      "dialog FProdDlgProc 5800\n  list PCheckListIn = OFF, ON, ON, OFF\n  event CONTINUE\n"
      "messagebox IDOK \"QX70054I\"\n");
  // With the replacement failing, RefuseWindows95Boxes returns false and the page is not shown
  // again. The third item is still "ON" when ReadBoxes runs, and its own Windows 95 check skips
  // it.
  Fail("FReplaceListItem", 1, 8);
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(SelectedRows(), std::vector<int>{kDevelopersKit});
  // The kit in box 2 clears WebOnly; the skipped web box has no part in it.
  EXPECT_EQ(run_.state.WebOnly, 0u);
}

std::string Windows95Name(const ::testing::TestParamInfo<Windows95Case>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Edition, Windows95Boxes, ::testing::ValuesIn(kWindows95Cases), Windows95Name);

// The later pages' lists: built, and the install type page's sizes present.
class EditionChange : public EditionPageTest {
 protected:
  // Puts the run in the state that later pages would leave. The ASSERT macros return from the
  // function they stand in, which must be void; a failure here ends this helper and not the
  // calling test.
  void LaterPagesBuilt() {
    run_.state.InstallTypeListsBuilt = 1;
    run_.state.CustomDynamicListsBuilt = 1;
    ASSERT_TRUE(FAddListItem("ITextListIn", "13"));
    ASSERT_TRUE(FAddListItem("ITextListIn", "20"));
  }
};

TEST_F(EditionChange, ChangedBoxesMakeTheLaterPagesBuildTheirListsAgain) {
  StartInteractive();
  UseDialogScript(
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, ON, OFF, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  // Called between the visits because the first one changes the boxes as well and would already
  // have reset these flags and removed the list.
  LaterPagesBuilt();
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(run_.state.InstallTypeListsBuilt, 0u);
  EXPECT_EQ(run_.state.CustomDynamicListsBuilt, 0u);
  EXPECT_FALSE(SymbolExists("ITextListIn"));
  EXPECT_FALSE(SymbolExists("PChangeCheck"));
}

// The second visit answers Continue without touching the boxes, so the dialog does not report a
// change and the lists of the later pages survive.
TEST_F(EditionChange, UnchangedBoxesKeepTheLaterPagesLists) {
  StartInteractive();
  UseDialogScript(
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  LaterPagesBuilt();
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(run_.state.InstallTypeListsBuilt, 1u);
  EXPECT_EQ(run_.state.CustomDynamicListsBuilt, 1u);
  EXPECT_EQ(Items("ITextListIn").size(), 2u);
}

struct ChangeWord {
  const char* name;
  // Set by the script directly, so the words can be tested without changing any box.
  const char* setting;  // what the dialog leaves in PChangeCheck
  bool rebuilt;
};
const ChangeWord kChangeWords[] = {
    {"Y", "set PChangeCheck = Y", true},
    {"LowerCaseY", "set PChangeCheck = y", false},
    {"Yes", "set PChangeCheck = YES", false},
    {"Absent", "remove PChangeCheck", false},
};

class ChangeCheckWords : public EditionChange, public ::testing::WithParamInterface<ChangeWord> {};

// Continue handles the symbol before the boxes are read, so these cases need no box checked.
// Deletion follows the comparison whatever the word was, which keeps an old "Y" from forcing a
// rebuild on a later visit.
TEST_P(ChangeCheckWords, OnlyAnExactYRebuildsAndTheSymbolIsRemovedAlways) {
  StartInteractive();
  LaterPagesBuilt();
  UseDialogScript(std::string("dialog FProdDlgProc 5800\n  ") + GetParam().setting + "\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(run_.state.InstallTypeListsBuilt, GetParam().rebuilt ? 0u : 1u);
  EXPECT_EQ(run_.state.CustomDynamicListsBuilt, GetParam().rebuilt ? 0u : 1u);
  EXPECT_EQ(SymbolExists("ITextListIn"), !GetParam().rebuilt);
  EXPECT_FALSE(SymbolExists("PChangeCheck"));
}

std::string ChangeName(const ::testing::TestParamInfo<ChangeWord>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Edition, ChangeCheckWords, ::testing::ValuesIn(kChangeWords), ChangeName);

TEST_F(EditionChange, BackLeavesPChangeCheckAndTheLaterListsAlone) {
  StartInteractive();
  LaterPagesBuilt();
  UseDialogScript("dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event BACK\n");
  ASSERT_EQ(EditionPage(run_), 0);
  // Back does not consume the symbol, so the change is still on record for a later Continue.
  EXPECT_EQ(Symbol("PChangeCheck"), "Y");
  EXPECT_EQ(run_.state.InstallTypeListsBuilt, 1u);
}

// Anything other than Back or Continue keeps the loop going. CONTINUE and CANCEL in the quit
// dialog both return to the page, and README, which has no case of its own, falls to the default
// branch.
TEST_F(EditionPageTest, HelpCancelAndRefusedQuitShowThePageAgain) {
  StartInteractive();
  UseDialogScript(
      "dialog FProdDlgProc 5800\n  event HELP\n"
      "dialog FHelpButtDlgProc 5114\n  event CANCEL\n"
      "dialog FProdDlgProc 5800\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FProdDlgProc 5800\n  event README\n"
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n");
  ASSERT_EQ(EditionPage(run_), 0);
  // README opens no dialog in between, hence the two "again" entries in a row. Help and quit
  // dialogs are popped as they close, while the page itself is popped once, at the end.
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "dialog FProdDlgProc 5800", "dialog FHelpButtDlgProc 5114", "pop FHelpButtDlgProc 5114",
                         "dialog FProdDlgProc 5800 again", "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                         "dialog FProdDlgProc 5800 again", "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                         "dialog FProdDlgProc 5800 again", "dialog FProdDlgProc 5800 again",
                         "pop FProdDlgProc 5800"}));
  EXPECT_EQ(run_.state.Page, WizardPage::kInstallType);
}

TEST_F(EditionPageTest, ExitThenQuitEndsTheProcessWithZeroAndNoStatusFile) {
  StartInteractive();
  UseDialogScript("dialog FProdDlgProc 5800\n  event EXIT\ndialog FQuitDlgProc 200\n  event EXIT\n");
  // The Exit branch does not end the loop, so the process has to end inside ConfirmQuit; the call
  // is wrapped to catch the exit code.
  EXPECT_EQ(ExitCodeOf([&] { EditionPage(run_); }), 0);
  EXPECT_TRUE(Has(Transcript(), "pop FProdDlgProc 5800")) << Transcript();
  EXPECT_FALSE(std::ifstream(HostC("WINNT/qx7.mif")).good());
}

// The page builds its lists first and returns before it clears the selected flags. That order lets
// the edition chosen beforehand survive while the boxes still exist with "OFF" in them.
TEST_F(EditionPageTest, SilentRunShowsNothingAndKeepsTheCommandLinesEditions) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  run_.editions[kSingleUser].selected = 1;
  ASSERT_EQ(EditionPage(run_), 0);
  EXPECT_EQ(Items("PCheckListIn"), (std::vector<std::string>{"OFF", "OFF", "OFF", "OFF"}));
  EXPECT_EQ(SelectedRows(), std::vector<int>{kSingleUser});
  EXPECT_FALSE(Has(Transcript(), "dialog "));
}

struct ListFault {
  const char* name;
  machine::OsVersion os;
  const char* function;
  // Counted among the calls that match pattern: "RadioItem" fails the second add to
  // "PRadioListIn", which is the sixth FAddListItem call in BuildLists.
  uint32_t nth;
  const char* pattern;
};
// The "MorvaInstall" case needs Windows 95, because BuildLists sets that symbol on no other
// platform.
const ListFault kListFaults[] = {
    {"FirstBox", machine::OsVersion::kNt40, "FAddListItem", 1, "PCheckListIn"},
    {"FourthBox", machine::OsVersion::kNt40, "FAddListItem", 4, "PCheckListIn"},
    {"RadioItem", machine::OsVersion::kNt40, "FAddListItem", 2, "PRadioListIn"},
    {"MorvaInstall", machine::OsVersion::kWin95, "FSetSymbolValue", 1, "MorvaInstall"},
};

class EditionListFaults : public EditionPageTest, public ::testing::WithParamInterface<ListFault> {};

TEST_P(EditionListFaults, Return135WithoutShowingThePage) {
  options_.os = GetParam().os;
  StartInteractive();
  run_.state.Windows95 = GetParam().os == machine::OsVersion::kWin95;
  UseDialogScript("");
  Fail(GetParam().function, GetParam().nth, 8, GetParam().pattern);
  EXPECT_EQ(EditionPage(run_), 135);
  // The flag is set after BuildLists has succeeded, so a failed build is not taken for a finished
  // one.
  EXPECT_EQ(run_.state.EditionListsBuilt, 0u);
  EXPECT_FALSE(Has(Transcript(), "dialog "));
}

std::string FaultName(const ::testing::TestParamInfo<ListFault>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Edition, EditionListFaults, ::testing::ValuesIn(kListFaults), FaultName);

// A nonzero result from the help makes EditionPage return from inside its loop, before the boxes
// are read.
TEST_F(EditionPageTest, AHelpThatCannotFillItsListsEndsThePageWith135) {
  StartInteractive();
  UseDialogScript("dialog FProdDlgProc 5800\n  event HELP\n");
  Fail("FAddListItem", 1, 8, "HelpDescListIn");
  EXPECT_EQ(EditionPage(run_), 135);
}

}  // namespace
}  // namespace qx7::setup
