// The pages of a predefined install together: welcome, editions, install type and target
// directory, moved between as the setup's page loop moves between them.
#include "setup/base/dialog_runner.h"
#include "setup/wizard/edition_page.h"
#include "setup/wizard/install_type_page.h"
#include "setup/wizard/page_test_support.h"
#include "setup/wizard/target_directory_page.h"
#include "setup/wizard/welcome_page.h"

namespace qx7::setup {
namespace {

// Each page function sets run_.state.Page itself, and RunPages only dispatches on it, so these
// tests check the transitions as well as the pages. The dialog script supplies the events in
// order, and the transcript shows what each dialog was given.
class PredefinedWizard : public testing::WizardPageTest {
 protected:
  // Shows pages until the wizard is done; a page that fails, or one that is not a page of
  // a predefined install, ends the loop with its result (-1 for another page).
  int RunPages() {
    run_.state.Page = WizardPage::kWelcome;
    // The bound turns a script whose pages go round in circles into the result -2 instead of a
    // test that hangs.
    for (int shown = 0; shown < 40; ++shown) {
      int r = 0;
      switch (run_.state.Page) {
        case WizardPage::kWelcome:
          ShowWelcomePage(run_, run_.state.SourceDirectory);
          break;
        case WizardPage::kEdition:
          r = EditionPage(run_);
          break;
        case WizardPage::kInstallType:
          r = InstallTypePage(run_);
          break;
        case WizardPage::kTargetDirectory:
          r = TargetDirectoryPage(run_);
          break;
        case WizardPage::kDone:
          return 0;
        default:
          return -1;
      }
      if (r != 0) return r;
    }
    return -2;
  }
  // The In lines of the n-th showing (from 1) of dialog, up to its event.
  std::string Showing(const std::string& dialog, int n) {
    // Stepping one past each hit keeps the next find from returning the same place, so at ends one
    // beyond the start of the n-th showing. With a hit at 100 and its event at 160, at is 101 and
    // the result is substr(100, 60). A dialog shown fewer than n times gives "".
    const std::string t = Transcript();
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
      at = t.find("dialog " + dialog, at);
      if (at == std::string::npos) return "";
      at += 1;
    }
    return t.substr(at - 1, t.find("  event", at) - at + 1);
  }
};

// The editions dialog is shown three times but ticked only in the first, so the second and third
// must read the tick back from what the page kept.
TEST_F(PredefinedWizard, BackThroughEveryPageAndForwardAgainKeepsTheChoices) {
  StartInteractive();
  UseDialogScript(
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n"
      "dialog FFullInstDlgProc 6600\n  set FDefaultPath = \"c:\\qx7\"\n  event BACK\n"
      "dialog FInstTypeDlgProc 4800\n  event BACK\n"
      "dialog FProdDlgProc 5800\n  event BACK\n"
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n"
      "dialog FFullInstDlgProc 6600\n  event CONTINUE\n");
  ASSERT_EQ(RunPages(), 0);
  EXPECT_TRUE(Has(Showing("FProdDlgProc 5800", 2), "in PCheckListIn = ON, OFF, OFF, OFF\n"));
  EXPECT_TRUE(Has(Showing("FProdDlgProc 5800", 3), "in PCheckListIn = ON, OFF, OFF, OFF\n"));
  // The path typed before going back is still in the field.
  EXPECT_TRUE(Has(Showing("FFullInstDlgProc 6600", 2), "in FDefaultPath = c:\\qx7\n"));
  // The choice of editions never changes here, so the measuring dialog appears once although the
  // editions page is continued twice.
  EXPECT_EQ(Count(Transcript(), "modeless FModelessDlgProc 5101"), 1u);
  // An untouched run supplies the catalogue's masks to compare with.
  SetupRun fresh;
  EXPECT_EQ(run_.state.InstallMask, fresh.editions[kServer].baseMask | fresh.editions[kServer].optionalMask);
  // The typed "c:\qx7" is stored in upper case with a closing backslash, while the field above
  // still shows it as typed.
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\QX7\\");
  EXPECT_EQ(run_.state.PredefinedInstall, 1u);
  for (int r = 0; r < kEditionCount; ++r) EXPECT_EQ(run_.EditionSelected(r), r == kServer) << r;
}

// Ticking a second edition on the way back changes the sizes and the set to install, so whatever
// was derived from the first choice has to be made anew.
TEST_F(PredefinedWizard, AnotherEditionOnTheWayBackMeasuresAgainAndStartsFromThePredefinedSet) {
  StartInteractive();
  UseDialogScript(
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event BACK\n"
      "dialog FProdDlgProc 5800\n  item PCheckListIn 2 = ON\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n"
      "dialog FFullInstDlgProc 6600\n  event CONTINUE\n");
  ASSERT_EQ(RunPages(), 0);
  EXPECT_EQ(Count(Transcript(), "modeless FModelessDlgProc 5101"), 2u);
  // The first showing set the radio to 2 before going back; after the change of editions it starts
  // at 1 again.
  EXPECT_TRUE(Has(Showing("FInstTypeDlgProc 4800", 2), "in IRadioDefault = 1\n")) << Transcript();
  EXPECT_TRUE(Has(Showing("FFullInstDlgProc 6600", 1), "in FSpaceListIn = " + run_.state.EditionSizeText + ", \"\"\n"))
      << Transcript();
  SetupRun fresh;
  // With two editions the mask is the union of both base and optional sets.
  const uint32_t both = fresh.editions[kServer].baseMask | fresh.editions[kServer].optionalMask |
                        fresh.editions[kDevelopersKit].baseMask | fresh.editions[kDevelopersKit].optionalMask;
  EXPECT_EQ(run_.state.InstallMask, both);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\");
  EXPECT_EQ(Symbol("IFullTextIn"), LoadJoinedText(run_, 5460));
}

// Without an install type page, Continue on the editions leads straight to the target directory
// and Back from there straight to the editions.
TEST_F(PredefinedWizard, OnlyTheWebConnectionSkipsTheInstallTypePageBothWays) {
  StartInteractive();
  UseDialogScript(
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n"
      "dialog FProdDlgProc 5800\n  list PCheckListIn = OFF, OFF, ON, OFF\n  event CONTINUE\n"
      "dialog FFullInstDlgProc 6600\n  event BACK\n"
      "dialog FProdDlgProc 5800\n  event CONTINUE\n"
      "dialog FFullInstDlgProc 6600\n  event CONTINUE\n");
  // The web directories page follows, which this loop does not show.
  EXPECT_EQ(RunPages(), -1);
  EXPECT_EQ(run_.state.Page, WizardPage::kWebDirectories);
  EXPECT_FALSE(Has(Transcript(), "FInstTypeDlgProc")) << Transcript();
  EXPECT_TRUE(Has(Showing("FFullInstDlgProc 6600", 1), "in Next = Next >\n")) << Transcript();
  // One ticked row ends with two editions selected: the Web Connection, which the move to the web
  // directories page shows, and this one.
  EXPECT_TRUE(run_.EditionSelected(kRuntimeKit));
}

}  // namespace
}  // namespace qx7::setup
