#include "setup/wizard/install_type_page.h"

#include <cmath>
#include <cstdio>

#include "win32/registry/registry_internal.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/page_test_support.h"
#include "setup/base/sizes.h"

namespace qx7::setup {
namespace {

using testing::WizardPageTest;

struct WholeCase {
  double mb;
  const char* shown;
};
const WholeCase kWholeCases[] = {{0.0, "0"}, {-0.0, "0"}, {0.05, "1"}, {0.99, "1"},
                                 {1.0, "2"}, {12.0, "13"}, {12.3, "13"}, {12.99, "13"}};

class WholeMegabytes : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeMegabytes, CountAnyStartedMegabyteAndOneMore) {
  EXPECT_EQ(WholeMB(GetParam().mb), GetParam().shown) << GetParam().mb;
}

INSTANTIATE_TEST_SUITE_P(InstallType, WholeMegabytes, ::testing::ValuesIn(kWholeCases));

struct TextCase {
  std::vector<int> editions;
  unsigned id;
};
const TextCase kTextCases[] = {
    {{kDevelopersKit}, 5360},
    {{kDevelopersKit, kWebConnection}, 5360},
    {{kDevelopersKit, kServer}, 5460},
    {{kDevelopersKit, kSingleUser}, 5460},
    {{kDevelopersKit, kGatewayMultiUser}, 5460},
    {{kDevelopersKit, kGatewaySingleUser}, 5460},
    {{kSingleUser}, 5460},
    {{kServer}, 5660},
    {{kGatewayMultiUser, kWebConnection}, 5660},
    {{kGatewaySingleUser}, 5660},
    {{}, 5660},
};

class ExplanatoryText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExplanatoryText, FollowsTheSelectedEditions) {
  SetupRun run;
  for (int r : GetParam().editions) run.editions[r].selected = 1;
  EXPECT_EQ(InstallTypeTextId(run), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(InstallType, ExplanatoryText, ::testing::ValuesIn(kTextCases));

class InstallTypePageTest : public WizardPageTest {
 protected:
  static std::string Tenths(double mb) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", mb);
    return text;
  }
  double Cost(uint32_t mask) {
    std::string unused;
    return CopyListCostMB(run_, mask, unused);
  }
};

TEST_F(InstallTypePageTest, FirstVisitMeasuresBothChoicesUnderTheNote) {
  StartInteractive();
  Select({kServer});
  const double base = Cost(run_.state.BaseMask), full = Cost(run_.state.EditionMask);
  ASSERT_GT(base, 0.0);
  ASSERT_GT(full, base);
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"modeless FModelessDlgProc 5101", "pop FModelessDlgProc 5101",
                                               "dialog FInstTypeDlgProc 4800", "pop FInstTypeDlgProc 4800"}));
  EXPECT_EQ(Items("ITextListIn"), (std::vector<std::string>{WholeMB(base), WholeMB(full)}));
  EXPECT_EQ(run_.state.BaseSizeText, Tenths(base));
  EXPECT_EQ(run_.state.EditionSizeText, Tenths(full));
  EXPECT_EQ(Symbol("IRadioDefault"), "1");
  EXPECT_EQ(Symbol("IFullTextIn"), LoadJoinedText(run_, 5660));
  EXPECT_EQ(Symbol("IFullTextIn").rfind("Choose Predefined to install every part", 0), 0u);
  EXPECT_TRUE(Has(Transcript(), "in ITextListIn = " + WholeMB(base) + ", " + WholeMB(full) + "\n")) << Transcript();
  EXPECT_EQ(run_.state.InstallTypeListsBuilt, 1u);
  EXPECT_EQ(run_.state.Page, WizardPage::kTargetDirectory);
}

TEST_F(InstallTypePageTest, EachExplanatoryTextIsInTheStringTable) {
  StartInteractive();
  const std::string kit = LoadJoinedText(run_, 5360), mixed = LoadJoinedText(run_, 5460),
                    engines = LoadJoinedText(run_, 5660);
  EXPECT_FALSE(kit.empty());
  EXPECT_FALSE(mixed.empty());
  EXPECT_FALSE(engines.empty());
  EXPECT_NE(kit, mixed);
  EXPECT_NE(mixed, engines);
}

TEST_F(InstallTypePageTest, TheWebConnectionAddsItsExtraToBothSizes) {
  StartInteractive();
  Select({kServer, kWebConnection});
  const double base = Cost(run_.state.BaseMask) + 2.2, full = Cost(run_.state.EditionMask) + 2.2;
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(Items("ITextListIn"), (std::vector<std::string>{WholeMB(base), WholeMB(full)}));
  EXPECT_EQ(run_.state.BaseSizeText, Tenths(base));
  EXPECT_EQ(run_.state.EditionSizeText, Tenths(full));
}

TEST_F(InstallTypePageTest, NoComponentsShowZero) {
  StartInteractive();
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event BACK\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(Items("ITextListIn"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(run_.state.BaseSizeText, "0.0");
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
}

TEST_F(InstallTypePageTest, TheCustomChoiceIsKeptForTheNextVisitWithoutMeasuringAgain) {
  StartInteractive();
  Select({kDevelopersKit});
  UseDialogScript(
      "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event BACK\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
  // The editions changed in between without the edition page reporting it: the text
  // follows them, the sizes do not.
  run_.editions[kServer].selected = 1;
  ASSERT_EQ(InstallTypePage(run_), 0);
  const std::string t = Transcript();
  EXPECT_EQ(Count(t, "modeless FModelessDlgProc 5101"), 1u) << t;
  EXPECT_TRUE(Has(t, "in IRadioDefault = 2\n")) << t;
  EXPECT_EQ(Items("ITextListIn").size(), 2u);
  EXPECT_EQ(Symbol("IFullTextIn"), LoadJoinedText(run_, 5460));
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
}

TEST_F(InstallTypePageTest, AReportedEditionChangeMeasuresAgainAndResetsTheChoice) {
  StartInteractive();
  Select({kServer});
  UseDialogScript(
      "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  // What the edition page does on a changed choice.
  run_.state.InstallTypeListsBuilt = 0;
  ASSERT_TRUE(FRemoveSymbol("ITextListIn"));
  Select({kDevelopersKit});
  const double full = Cost(run_.state.EditionMask);
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(Count(Transcript(), "modeless FModelessDlgProc 5101"), 2u);
  EXPECT_EQ(Items("ITextListIn").size(), 2u);
  EXPECT_EQ(Items("ITextListIn")[1], WholeMB(full));
  EXPECT_EQ(run_.state.Page, WizardPage::kTargetDirectory);
}

struct RadioCase {
  const char* value;
  WizardPage next;
};
const RadioCase kRadioCases[] = {{"1", WizardPage::kTargetDirectory},
                                 {"2", WizardPage::kCustomComponents},
                                 {"01", WizardPage::kCustomComponents},
                                 {"", WizardPage::kCustomComponents}};

class RadioChoices : public InstallTypePageTest, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioChoices, OnlyOneIsThePredefinedSet) {
  StartInteractive();
  Select({kServer});
  UseDialogScript(std::string("dialog FInstTypeDlgProc 4800\n  set IRadioDefault = \"") + GetParam().value +
                  "\"\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(run_.state.Page, GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(InstallType, RadioChoices, ::testing::ValuesIn(kRadioCases));

TEST_F(InstallTypePageTest, OnWindowsNT350TheToolsLeaveTheEditionForGood) {
  options_.os = machine::OsVersion::kNt350;
  StartInteractive();
  run_.state.WindowsNT350 = 1;
  Select({kServer});
  const uint32_t before = run_.state.EditionMask;
  ASSERT_EQ(before & 0xE00u, 0xE00u);
  const double withoutTools = Cost(before & ~0xE00u);
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(run_.state.EditionMask, before & ~0xE00u);
  EXPECT_EQ(run_.state.EditionSizeText, Tenths(withoutTools));
  EXPECT_LT(withoutTools, Cost(before));
}

TEST_F(InstallTypePageTest, OtherWindowsKeepTheTools) {
  StartInteractive();
  Select({kServer});
  const uint32_t before = run_.state.EditionMask;
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(run_.state.EditionMask, before);
}

TEST_F(InstallTypePageTest, AnInstalledCopyFixesTheTargetDirectory) {
  StartInteractive();
  machine::reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7", "QX7 Path Name", "C:\\PRODUCT\\");
  Select({kServer});
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event CONTINUE\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(run_.state.ExistingPathFound, 1u);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\PRODUCT\\");
}

TEST_F(InstallTypePageTest, HelpDoesNothingAndCancelOrExitAskFirst) {
  StartInteractive();
  UseDialogScript(
      "dialog FInstTypeDlgProc 4800\n  event HELP\n"
      "dialog FInstTypeDlgProc 4800\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FInstTypeDlgProc 4800\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FInstTypeDlgProc 4800\n  event BACK\n");
  ASSERT_EQ(InstallTypePage(run_), 0);
  std::vector<std::string> shown = Shown();
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()),
            (std::vector<std::string>{"dialog FInstTypeDlgProc 4800", "dialog FInstTypeDlgProc 4800 again",
                                      "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                                      "dialog FInstTypeDlgProc 4800 again", "dialog FQuitDlgProc 200",
                                      "pop FQuitDlgProc 200", "dialog FInstTypeDlgProc 4800 again",
                                      "pop FInstTypeDlgProc 4800"}));
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
}

TEST_F(InstallTypePageTest, ExitThenQuitEndsTheProcessWithZero) {
  StartInteractive();
  UseDialogScript("dialog FInstTypeDlgProc 4800\n  event EXIT\ndialog FQuitDlgProc 200\n  event EXIT\n");
  EXPECT_EQ(ExitCodeOf([&] { InstallTypePage(run_); }), 0);
  EXPECT_FALSE(std::ifstream(HostC("WINNT/qx7.mif")).good());
}

TEST_F(InstallTypePageTest, SilentRunBuildsTheListsAndShowsNothing) {
  StartInteractive();
  Silent();
  Select({kServer});
  UseDialogScript("");
  ASSERT_EQ(InstallTypePage(run_), 0);
  EXPECT_EQ(Items("ITextListIn").size(), 2u);
  EXPECT_FALSE(Has(Transcript(), "dialog ")) << Transcript();
  EXPECT_FALSE(Has(Transcript(), "modeless ")) << Transcript();
}

struct WriteFault {
  const char* name;
  const char* function;
  uint32_t nth;
  const char* pattern;
};
const WriteFault kWriteFaults[] = {
    {"BaseSize", "FAddListItem", 1, "ITextListIn"},
    {"FullSize", "FAddListItem", 2, "ITextListIn"},
    {"RadioDefault", "FSetSymbolValue", 1, "IRadioDefault"},
    {"FullText", "FSetSymbolValue", 1, "IFullTextIn"},
};

class InstallTypeWriteFaults : public InstallTypePageTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(InstallTypeWriteFaults, Return135WithoutShowingThePage) {
  StartInteractive();
  Select({kServer});
  UseDialogScript("");
  Fail(GetParam().function, GetParam().nth, 8, GetParam().pattern);
  EXPECT_EQ(InstallTypePage(run_), 135);
  EXPECT_FALSE(Has(Transcript(), "dialog ")) << Transcript();
}

std::string WriteFaultName(const ::testing::TestParamInfo<WriteFault>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(InstallType, InstallTypeWriteFaults, ::testing::ValuesIn(kWriteFaults), WriteFaultName);

}  // namespace
}  // namespace qx7::setup
