#include "setup/wizard/help_dialogs.h"

#include "setup/base/dialog_runner.h"
#include "setup/wizard/page_test_support.h"

namespace qx7::setup {
namespace {

using testing::WizardPageTest;

// A list item of a help page: string id, joined from id on, or the empty text (id 0).
struct Text {
  unsigned id;
  bool joined = false;
};
constexpr Text J(unsigned id) { return {id, true}; }

struct HelpCase {
  const char* name;
  int (*show)(SetupRun&);
  unsigned dialog;
  std::vector<Text> topics;
  std::vector<Text> descriptions;
};

const HelpCase kHelpCases[] = {
    {"Edition", ShowEditionHelp, 5114, {{50}, {54}, {55}, {53}, {432}, {433}, {434}, {435}},
     {J(140), J(160), J(210), J(190), {362}, {363}, {364}, {365}}},
    {"Custom", ShowCustomHelp, 5108, {{0}, {440}, {441}, {437}, {445}, {430}, {431}, {432}, {433}, {434}, {435}},
     {{0}, J(670), J(380), J(460), {678}, {360}, {361}, {362}, {363}, {364}, {365}}},
    {"Tools", ShowToolsHelp, 5109, {{442}, {443}, {438}, {439}, {446}, {434}},
     {J(390), J(410), {368}, {369}, {388}, {389}}},
    {"Target", ShowTargetHelp, 5115, {{441}, {437}, {432}, {436}, {434}, {435}},
     {{679}, J(460), {362}, {366}, {364}, {365}}},
    {"Welcome", ShowWelcomeHelp, 5116, {{433}, {447}, {434}, {435}}, {{363}, {367}, {364}, {365}}},
    {"Summary", ShowSummaryHelp, 5110, {{432}, {433}, {434}, {435}}, {{362}, {386}, {364}, {365}}},
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpTest : public WizardPageTest {
 protected:
  std::vector<std::string> TextsOf(const std::vector<Text>& texts) {
    std::vector<std::string> out;
    for (const Text& t : texts) {
      if (t.id == 0) {
        out.push_back("");
        continue;
      }
      std::string s = t.joined ? LoadJoinedText(run_, t.id) : LoadDialogString(run_, t.id, 260);
      EXPECT_FALSE(s.empty()) << "string " << t.id << " is in the string table";
      out.push_back(s);
    }
    return out;
  }
};

class HelpPages : public HelpTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpPages, ShowTheirOwnTopicsAndDescriptionsUntilCancel) {
  const HelpCase& c = GetParam();
  StartInteractive();
  const std::string dialog = "FHelpButtDlgProc " + std::to_string(c.dialog);
  UseDialogScript("dialog FHelpButtDlgProc *\n  event CANCEL\ndialog " + dialog + "\n  event HELP\ndialog " + dialog +
                  "\n  event CANCEL\n");
  // Another page's help was open before: its lists do not show through.
  ASSERT_EQ(ShowEditionHelp == c.show ? ShowSummaryHelp(run_) : ShowEditionHelp(run_), 0);
  ASSERT_EQ(c.show(run_), 0);
  EXPECT_EQ(Items("HelpTopicListIn"), TextsOf(c.topics));
  EXPECT_EQ(Items("HelpDescListIn"), TextsOf(c.descriptions));
  std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(shown.begin() + 2, shown.end()),
            (std::vector<std::string>{"dialog " + dialog, "dialog " + dialog + " again", "pop " + dialog}));
}

std::string HelpName(const ::testing::TestParamInfo<HelpCase>& p) { return p.param.name; }

// Silent first (no script: no dialog may come), so the other page's help opens silently too.
class SilentHelpPages : public HelpPages {};

TEST_P(SilentHelpPages, BuildTheirListsAndShowNothing) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  ASSERT_EQ(GetParam().show(run_), 0);
  EXPECT_EQ(Items("HelpTopicListIn").size(), GetParam().topics.size());
  EXPECT_FALSE(Has(Transcript(), "dialog "));
}

INSTANTIATE_TEST_SUITE_P(Help, HelpPages, ::testing::ValuesIn(kHelpCases), HelpName);
INSTANTIATE_TEST_SUITE_P(Help, SilentHelpPages, ::testing::ValuesIn(kHelpCases), HelpName);

TEST_F(HelpTest, EditionHelpDescribesTheServerFirst) {
  StartInteractive();
  UseDialogScript("dialog FHelpButtDlgProc 5114\n  event EXIT\n");
  ASSERT_EQ(ShowEditionHelp(run_), 0);
  std::vector<std::string> d = Items("HelpDescListIn");
  ASSERT_EQ(d.size(), 8u);
  // Joined over three strings with one blank each.
  EXPECT_EQ(d[0].rfind("The QX7 Server edition installs the database engine for many users, the client support", 0), 0u)
      << d[0];
  EXPECT_TRUE(Has(d[0], " administration tools.")) << d[0];
}

TEST_F(HelpTest, SummaryHelpAfterEditionHelpShowsFourTopics) {
  StartInteractive();
  UseDialogScript("dialog FHelpButtDlgProc 5114\n  event CANCEL\ndialog FHelpButtDlgProc 5110\n  event CANCEL\n");
  ASSERT_EQ(ShowEditionHelp(run_), 0);
  ASSERT_EQ(ShowSummaryHelp(run_), 0);
  EXPECT_EQ(Items("HelpTopicListIn").size(), 4u);
  EXPECT_EQ(Items("HelpDescListIn").size(), 4u);
}

TEST_F(HelpTest, CustomHelpMarksItselfWhileOpenAndSeenForever) {
  StartInteractive();
  UseDialogScript("dialog FHelpButtDlgProc 5108\n  event CANCEL\n");
  ASSERT_EQ(ShowCustomHelp(run_), 0);
  const std::string t = Transcript();
  EXPECT_TRUE(Has(t, "in Components = Y\n  in CHelpSeen = Y")) << t;
  EXPECT_FALSE(SymbolExists("Components"));
  EXPECT_EQ(Symbol("CHelpSeen"), "Y");
}

TEST_F(HelpTest, ToolsHelpRemovesTheComponentsMarkItDidNotSet) {
  StartInteractive();
  ASSERT_TRUE(FSetSymbolValue("Components", "Y"));
  UseDialogScript("dialog FHelpButtDlgProc 5109\n  event EXIT\n");
  ASSERT_EQ(ShowToolsHelp(run_), 0);
  EXPECT_FALSE(SymbolExists("Components"));
  EXPECT_FALSE(SymbolExists("CHelpSeen"));
}

TEST_F(HelpTest, OtherHelpPagesLeaveTheComponentsMarkAlone) {
  StartInteractive();
  ASSERT_TRUE(FSetSymbolValue("Components", "Y"));
  UseDialogScript("dialog FHelpButtDlgProc 5115\n  event EXIT\n");
  ASSERT_EQ(ShowTargetHelp(run_), 0);
  EXPECT_EQ(Symbol("Components"), "Y");
}

TEST_F(HelpTest, DescriptionWindowReturnsToTheHelpPage) {
  StartInteractive();
  UseDialogScript(
      "dialog FHelpButtDlgProc 5115\n  event DESCRIPTION\n"
      "dialog FHelpDescDlgProc 5120\n  event HELP\n"
      "dialog FHelpDescDlgProc 5120\n  event EXIT\n"
      "dialog FHelpButtDlgProc 5115\n  event DESCRIPTION\n"
      "dialog FHelpDescDlgProc 5120\n  event CANCEL\n"
      "dialog FHelpButtDlgProc 5115\n  event CANCEL\n");
  ASSERT_EQ(ShowTargetHelp(run_), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "dialog FHelpButtDlgProc 5115", "dialog FHelpDescDlgProc 5120",
                         "dialog FHelpDescDlgProc 5120 again", "pop FHelpDescDlgProc 5120",
                         "dialog FHelpButtDlgProc 5115 again", "dialog FHelpDescDlgProc 5120",
                         "pop FHelpDescDlgProc 5120", "dialog FHelpButtDlgProc 5115 again",
                         "pop FHelpButtDlgProc 5115"}));
  // The window shows the lists of the page it came from.
  EXPECT_TRUE(Has(Transcript(), "dialog FHelpDescDlgProc 5120\n  in HelpTopicListIn = ")) << Transcript();
}

TEST_F(HelpTest, MoreHelpOpensOnlyFromTheCustomPagesHelp) {
  StartInteractive();
  UseDialogScript(
      "dialog FHelpButtDlgProc 5108\n  event MCHELP\n"
      "dialog FHelpButtDlgProc 5111\n  event DESCRIPTION\n"
      "dialog FHelpButtDlgProc 5111\n  event CANCEL\n"
      "dialog FHelpButtDlgProc 5108\n  event CANCEL\n"
      "dialog FHelpButtDlgProc 5114\n  event MCHELP\n"
      "dialog FHelpButtDlgProc 5114\n  event CANCEL\n");
  ASSERT_EQ(ShowCustomHelp(run_), 0);
  ASSERT_EQ(ShowEditionHelp(run_), 0);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "dialog FHelpButtDlgProc 5108", "dialog FHelpButtDlgProc 5111",
                         "dialog FHelpButtDlgProc 5111 again", "pop FHelpButtDlgProc 5111",
                         "dialog FHelpButtDlgProc 5108 again", "pop FHelpButtDlgProc 5108",
                         "dialog FHelpButtDlgProc 5114", "dialog FHelpButtDlgProc 5114 again",
                         "pop FHelpButtDlgProc 5114"}));
}

TEST_F(HelpTest, SecondaryWindowsShowNothingInASilentRun) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  EXPECT_EQ(ShowHelpDescription(run_), 0);
  EXPECT_EQ(ShowMoreCustomHelp(run_), 0);
  EXPECT_FALSE(Has(Transcript(), "dialog "));
}

struct HelpFault {
  const char* name;
  const char* list;
  uint32_t nth;
};
const HelpFault kHelpFaults[] = {{"FirstTopic", "HelpTopicListIn", 1},
                                 {"LastTopic", "HelpTopicListIn", 11},
                                 {"FirstDescription", "HelpDescListIn", 1},
                                 {"LastDescription", "HelpDescListIn", 11}};

class HelpListFaults : public HelpTest, public ::testing::WithParamInterface<HelpFault> {};

TEST_P(HelpListFaults, Return135BeforeTheWindowOpens) {
  StartInteractive();
  UseDialogScript("");
  Fail("FAddListItem", GetParam().nth, 8, GetParam().list);
  EXPECT_EQ(ShowCustomHelp(run_), 135);
  EXPECT_FALSE(Has(Transcript(), "dialog "));
}

std::string HelpFaultName(const ::testing::TestParamInfo<HelpFault>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Help, HelpListFaults, ::testing::ValuesIn(kHelpFaults), HelpFaultName);

}  // namespace
}  // namespace qx7::setup
