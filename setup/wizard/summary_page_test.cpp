// The summary page: the mask and option flags it makes of the custom choice, its lines,
// the space check and its transitions; and the summary of the final choice in the log.
#include "setup/wizard/summary_page.h"

#include <gtest/gtest.h>

#include "setup/wizard/choice_pages_test_support.h"
#include "setup/wizard/custom_page.h"
#include "setup/base/dialog_runner.h"

namespace qx7::setup {
namespace {

// Arrange puts this into BaseMask, so every expected mask contains it whatever rows are checked.
constexpr uint32_t kBase = 0x03E80000;
constexpr uint32_t Bit(int row) { return ComponentBit(row); }
// The three tool rows in the order of the items of "ACheckListIn": item 1 is row 16, item 3 is row
// 18.
constexpr uint32_t kTools = Bit(16) | Bit(17) | Bit(18);

// Runs the real custom page to fill the symbols the summary reads, then lets each test overwrite
// the lists, answers or state it is about.
class SummaryPageTest : public testing::ChoicePageTest {
 protected:
  void SetUp() override {
    // The shortage tests move InstallDirectory to this small extra drive, while the other tests
    // stay on the default one. SetUp runs before the test body, so the drive is in the options
    // before the run is started.
    options_.drives.push_back({'E', machine::DriveKind::kFixed, 8u * 1048576u, 4096, ""});
  }
  // The custom page's lists for the chosen editions, built as a visit leaves them.
  void Arrange(const std::vector<int>& selected) {
    StartInteractive();
    for (int e : selected) run_.editions[e].selected = 1;
    run_.state.BaseMask = kBase;
    run_.state.DocumentationMask = kDocumentationBits;
    run_.state.Page = WizardPage::kSummary;
    run_.state.PredefinedInstall = 0;
    // Silent makes the custom page build its lists without asking the script for a dialog. It is
    // switched off again afterwards so that SummaryPage does show its own.
    run_.state.Silent = 1;
    ASSERT_EQ(CustomComponentsPage(run_), 0);
    run_.state.Silent = 0;
  }
  std::string S(unsigned id) { return LoadDialogString(run_, id); }
  // The log without carriage returns.
  std::string LogText() {
    // The expected texts are joined with plain "\n", so the carriage returns have to go before
    // they can be searched for.
    std::string text;
    for (char c : Log())
      if (c != '\r') text += c;
    return text;
  }
};

// ---- The mask and the flags --------------------------------------------------------------

struct MaskCase {
  const char* name;
  std::vector<std::string> check;      // "CCheckListIn"
  std::vector<std::string> tools;      // "ACheckListIn"
  std::vector<std::string> languages;  // "SCheckListIn"
  // "0" is yes and "1" is no, for both radios.
  const char* docsRadio;
  const char* odbcRadio;
  // What was found on the machine beforehand; true turns a "1" answer into a yes.
  bool docsFound;
  bool odbcFound;
  uint32_t mask;
  // Compared only when the row belonging to the flag is checked; otherwise the test expects the
  // old value.
  uint32_t docsFromMedium;
  uint32_t odbcWanted;
};
// gtest prints a failing parameter through this function, so the report names the case instead of
// dumping its bytes.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAllOn4 = {"ON", "ON", "ON", "ON"};

// In each check list the first string is row 1, so tools are the second, documentation the third,
// ODBC the fourth and languages the eighth. PageDefaults has all four languages "ON" but row 8
// "OFF", and so expects no language bits. In OnlyTheFirstFourLanguageItemsCount items 1 and 4 give
// Bit(24) and Bit(27), while the four "ON" items after them add nothing.
const MaskCase kMaskCases[] = {
    {"PageDefaults", {"ON", "ON", "ON", "ON", "OFF", "OFF", "OFF", "OFF"}, {"ON", "ON", "ON"}, kAllOn4, "1", "0",
     false, false, kBase | kTools | kDocumentationBits | Bit(kRowDocs) | Bit(kRowOdbc), 0, 1},
    {"ToolsRowWithNoToolChecked", {"ON", "ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"}, {"OFF", "OFF", "OFF"},
     kAllOn4, "1", "0", false, false, kBase, 0, 0},
    {"SomeToolsAndAllRows", {"ON", "ON", "ON", "ON", "ON", "ON", "ON", "OFF"}, {"OFF", "ON", "OFF"}, kAllOn4, "0",
     "1", false, false,
     kBase | Bit(17) | kDocumentationBits | Bit(19) | Bit(20) | Bit(21) | Bit(22) | Bit(23), 1, 0},
    {"ToolsUncheckedRowIgnoresItsTools", {"ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"}, {"ON", "ON", "ON"},
     kAllOn4, "1", "0", false, false, kBase, 0, 0},
    {"LanguagesRowOffIgnoresLanguages", {"ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF"}, {}, kAllOn4, "1",
     "0", false, false, kBase, 0, 0},
    {"OnlyTheFirstFourLanguageItemsCount", {"ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF", "ON"}, {},
     {"ON", "OFF", "OFF", "ON", "ON", "ON", "ON", "ON"}, "1", "0", false, false, kBase | Bit(24) | Bit(27), 0, 0},
    {"BooksAlreadyReadFromTheMedium", {"ON", "OFF", "ON", "OFF", "OFF", "OFF", "OFF", "OFF"}, {}, {}, "1", "0", true,
     false, kBase | kDocumentationBits | Bit(kRowDocs), 1, 0},
    {"DriverManagerRefused", {"ON", "OFF", "OFF", "ON", "OFF", "OFF", "OFF", "OFF"}, {}, {}, "1", "1", false, false,
     kBase | Bit(kRowOdbc), 0, 0},
    {"DriverManagerAlreadyThere", {"ON", "OFF", "OFF", "ON", "OFF", "OFF", "OFF", "OFF"}, {}, {}, "1", "1", false,
     true, kBase | Bit(kRowOdbc), 0, 1},
};

// Adds the table's parameter to the fixture, so Arrange and the other helpers work in the
// parameterised test too.
class SummaryMask : public SummaryPageTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(SummaryMask, ContinueCommitsTheCheckedRowsToolsAndLanguages) {
  const MaskCase& c = GetParam();
  Arrange({kServer});
  // The lists are replaced after Arrange, because the custom page would otherwise fill them with
  // its own defaults.
  SetList("CCheckListIn", c.check);
  SetList("ACheckListIn", c.tools);
  SetList("SCheckListIn", c.languages);
  FSetSymbolValue("CDocsRadioIn", c.docsRadio);
  FSetSymbolValue("CODBCRadioIn", c.odbcRadio);
  run_.state.DocsFromMediumFound = c.docsFound;
  run_.state.ODBCDriverManagerFound = c.odbcFound;
  // 7 is a value the page never writes to these flags, so finding it afterwards proves that an
  // unchecked row left its flag alone.
  run_.state.DocsFromMedium = 7;
  run_.state.ODBCDriverManagerWanted = 7;
  // Starts at 1 so that the 0 expected below can only come from Continue.
  run_.state.PredefinedInstall = 1;
  UseDialogScript("dialog FSummaryDlgProc 4700\n  event CONTINUE\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.InstallMask, c.mask) << std::hex << run_.state.InstallMask;
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
  EXPECT_EQ(run_.state.PredefinedInstall, 0u);
  // The flags are those of the answers, and left alone when their row is not chosen.
  EXPECT_EQ(run_.state.DocsFromMedium, c.check[2] == "ON" ? c.docsFromMedium : 7u);
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, c.check[3] == "ON" ? c.odbcWanted : 7u);
  EXPECT_NE(Transcript().find("pop FSummaryDlgProc 4700"), std::string::npos);
}

// Case names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Choices, SummaryMask, ::testing::ValuesIn(kMaskCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- From the custom page to the log ---------------------------------------------------

TEST_F(SummaryPageTest, AChoiceMadeInTheCustomPageAndItsSubDialogsReachesTheMaskAndTheLog) {
  // Unlike the tests that use Arrange, this one shows the custom page and its two sub-dialogs, so
  // the lists are those that real events produce.
  StartInteractive();
  run_.editions[kServer].selected = 1;
  run_.state.BaseMask = kBase;
  run_.state.DocumentationMask = kDocumentationBits;
  run_.state.Page = WizardPage::kCustomComponents;
  run_.components[25].referenceCount = 1;  // kor installed: the languages row starts "ON"
  // Only tool 2 is kept. Languages 1 and 3 are taken out, which leaves 2 and 4. Documentation is
  // switched off and the driver manager refused, while the ODBC row itself stays on.
  UseDialogScript(
      "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
      "dialog FToolkitDlgProc 5100\n  list ACheckListIn = OFF, ON, OFF\n  event CONTINUE\n"
      "dialog FCustInstDlgProc 6900\n  event NLS\n"
      "dialog FLangDlgProc 4900\n  item SCheckListIn 1 = OFF\n  item SCheckListIn 3 = OFF\n  event CONTINUE\n"
      "dialog FCustInstDlgProc 6900\n  item CCheckListIn 3 = OFF\n  set CODBCRadioIn = 1\n"
      "  set CDefaultPath = \"c:\\product\"\n  event CONTINUE\n"
      "dialog FSummaryDlgProc 4700\n  event CONTINUE\n");
  ASSERT_EQ(CustomComponentsPage(run_), 0);
  ASSERT_EQ(run_.state.Page, WizardPage::kSummary);
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\PRODUCT\\");
  // Tool 2 gives Bit(17), languages 2 and 4 give Bit(25) and Bit(27). No documentation bits
  // appear, since row 3 was switched off.
  EXPECT_EQ(run_.state.InstallMask, kBase | Bit(17) | Bit(kRowOdbc) | Bit(25) | Bit(27)) << std::hex
                                                                                      << run_.state.InstallMask;
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, 0u);
  WriteSummaryToLog(run_);
  // The search text starts below the edition lines. Only string 8292 carries the mark, as row 25
  // is the one component with a reference count.
  std::string expected = S(126) + "\n   " + S(8280) + "\n   " + S(8281) + "\n       - " + S(8289) + "\n   " +
                         S(8283) + " - " + S(931) + "\n   " + S(8287) + "\n       - " + S(8292) + S(127) +
                         "\n       - " + S(8294) + "\n\n" + S(120) + S(122) + "\n" + S(123) + "C:\\PRODUCT\\\n";
  EXPECT_NE(LogText().find(expected), std::string::npos) << LogText();
}

// ---- The lines ---------------------------------------------------------------------------

TEST_F(SummaryPageTest, LinesNameEditionsComponentsAnswersPathAndWebDirectories) {
  // With the Web Connection selected the list gains the web directories, and Back has a different
  // target.
  Arrange({kServer, kWebConnection});
  // Marks are looked up when the lines are built, so setting them after Arrange is soon enough.
  // Any count above zero marks a component, and 2 and 1 look the same.
  run_.editions[kServer].installed = 1;
  run_.components[17].referenceCount = 2;   // pe
  run_.components[25].referenceCount = 1;   // kor
  SetList("CCheckListIn", {"ON", "ON", "ON", "ON", "OFF", "OFF", "OFF", "ON"});
  SetList("ACheckListIn", {"OFF", "ON", "ON"});
  SetList("SCheckListIn", {"OFF", "ON", "OFF", "OFF"});
  // The path line repeats the field unchanged, so no closing backslash is expected below.
  FSetSymbolValue("CDefaultPath", "C:\\TYPED");
  run_.state.WebRoot = "C:\\root";
  run_.state.WebCgi = "C:\\cgi";
  run_.state.WebDocs = "C:\\docs";
  UseDialogScript("dialog FSummaryDlgProc 4700\n  event BACK\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kWebDirectories);
  EXPECT_EQ(run_.state.InstallMask, 0u) << "only Continue commits the mask";
  const std::string mark = S(127);
  // The two answers come from the radios as Arrange left them: string 941 for documentation not
  // taken from the medium, 93 for the driver manager wanted. The Web Connection line has no mark
  // because only the server is installed.
  std::vector<std::string> expected = {
      S(124),
      "   " + S(1510) + mark,
      "   " + S(1515),
      "",
      S(126),
      "   " + S(8280),
      "   " + S(8281),
      "       - " + S(8289) + mark,
      "       - " + S(8290),
      "   " + S(8282),
      "      - " + S(941),
      "   " + S(8283),
      "      - " + S(93),
      "   " + S(8287),
      "       - " + S(8292) + mark,
      "",
      S(123) + "C:\\TYPED",
      "",
      S(1518),
      "      C:\\root",
      S(1520),
      "      C:\\cgi",
      S(1519),
      "      C:\\docs",
  };
  EXPECT_EQ(Items("STextListIn"), expected);
  // The mark brings its own leading space, which is why the lines append it without a separator.
  EXPECT_EQ(mark, " (installed)");
  // Checking one line as literal text catches a wrong string number, which comparing S() with
  // itself would not.
  EXPECT_EQ(expected[7], "       - Plan Explorer (installed)");
}

// Two visits in a row must leave lists of equal length; lines kept from the first visit would make
// the second longer.
TEST_F(SummaryPageTest, ListIsRebuiltOnEveryVisitAndBackWithoutWebGoesToTheCustomPage) {
  Arrange({kServer});
  UseDialogScript("dialog FSummaryDlgProc 4700\n  event BACK\ndialog FSummaryDlgProc 4700\n  event BACK\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  size_t first = UsGetListLength("STextListIn");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(UsGetListLength("STextListIn"), first);
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
}

// NLS has no quit dialog after it in the script: the summary does not handle that event and just
// shows itself again. Help and a declined quit return to it in the same way.
TEST_F(SummaryPageTest, HelpCancelAndExitComeBackToTheSummary) {
  Arrange({kServer});
  UseDialogScript(
      "dialog FSummaryDlgProc 4700\n  event HELP\n"
      "dialog FHelpButtDlgProc 5110\n  event CANCEL\n"
      "dialog FSummaryDlgProc 4700\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FSummaryDlgProc 4700\n  event NLS\n"
      "dialog FSummaryDlgProc 4700\n  event CONTINUE\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
}

// The empty script shows that the page ends before any dialog. The mask is still 0 because only
// Continue stores it.
TEST_F(SummaryPageTest, ALineThatCannotBeAppendedEndsThePageWith135) {
  Arrange({kServer});
  UseDialogScript("");
  Fail("FAddListItem", 3, 8, "STextListIn");
  EXPECT_EQ(SummaryPage(run_), kListFailed);
  EXPECT_EQ(run_.state.InstallMask, 0u);
}

// ---- The space check ---------------------------------------------------------------------

TEST_F(SummaryPageTest, ShortageBackReturnsToTheCustomPageWithoutTheSummary) {
  Arrange({kServer});
  // The space check goes by InstallDirectory, so changing it after Arrange is enough to cause a
  // shortage, whatever the path field holds.
  run_.state.InstallDirectory = "E:\\QX7\\";
  UseDialogScript("dialog FInfo0DlgProc 6300\n  event BACK\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kCustomComponents);
  EXPECT_EQ(Transcript().find("FSummaryDlgProc"), std::string::npos);
  EXPECT_EQ(run_.state.InstallMask, 0u);
}

// A shortage only warns an interactive user: after Continue in the information dialog the summary
// follows and commits the mask as usual.
TEST_F(SummaryPageTest, ShortageAcknowledgedShowsTheSummaryAndInstallsAnyway) {
  Arrange({kServer});
  run_.state.InstallDirectory = "E:\\QX7\\";
  UseDialogScript("dialog FInfo0DlgProc 6300\n  event CONTINUE\ndialog FSummaryDlgProc 4700\n  event CONTINUE\n");
  ASSERT_EQ(SummaryPage(run_), 0);
  EXPECT_EQ(run_.state.Page, WizardPage::kDone);
  EXPECT_NE(run_.state.InstallMask, 0u);
}

TEST_F(SummaryPageTest, SilentRunShowsNothingAndAShortageEndsItWith112) {
  Arrange({kServer});
  Silent();
  UseDialogScript("");
  EXPECT_EQ(SummaryPage(run_), 0);
  // One edition accounts for five lines: two headings, the edition, an empty line and the base
  // components. More than five means the custom choice was added too, even with nothing shown.
  EXPECT_GT(UsGetListLength("STextListIn"), 5);
  // The same choice is run again and only the drive differs, so the 112 comes from the space check
  // alone.
  run_.state.InstallDirectory = "E:\\QX7\\";
  EXPECT_EQ(SummaryPage(run_), 112);
  EXPECT_NE(Log().find("QX70113I"), std::string::npos);
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
}

// ---- The summary in the log --------------------------------------------------------------


TEST_F(SummaryPageTest, LogSummaryOfACustomChoiceWithToolsLanguagesAndOptions) {
  // No lists are arranged here, since the log summary reads only the state set below.
  StartInteractive();
  run_.editions[kSingleUser].selected = 1;
  run_.editions[kSingleUser].installed = 1;
  run_.components[16].referenceCount = 1;  // dbnav
  run_.components[21].referenceCount = 1;  // samples
  // Tools 16 and 18 without 17 check that a tool missing from the mask gets no line, and Bit(26)
  // alone does the same for the languages.
  run_.state.InstallMask = kBase | Bit(16) | Bit(18) | Bit(kRowDocs) | Bit(kRowOdbc) | Bit(21) | Bit(23) | Bit(26);
  run_.state.PredefinedInstall = 0;
  run_.state.DocsFromMedium = 1;
  run_.state.ODBCDriverManagerWanted = 0;
  run_.state.InstallDirectory = "C:\\QX7\\";
  WriteSummaryToLog(run_);
  const std::string mark = S(127);
  // Strings follow position in the row tables: tool 18 is index 2 and so 8290, row 23 is index 4
  // of the options and so 8286, language 26 is index 2 and so 8293. Documentation and ODBC end in
  // their answers, not in a mark.
  std::string expected = "\n" + S(124) + "\n   " + S(1511) + mark + "\n\n" + S(126) + "\n   " + S(8280) + "\n   " +
                         S(8281) + "\n       - " + S(8288) + mark + "\n       - " + S(8290) + "\n   " + S(8282) +
                         " - " + S(91) + "\n   " + S(8283) + " - " + S(931) + "\n   " + S(8284) + mark + "\n   " +
                         S(8286) + "\n   " + S(8287) + "\n       - " + S(8293) + "\n\n" + S(120) + S(122) + "\n" +
                         S(123) + "C:\\QX7\\\n";
  std::string log = LogText();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  // Literal text here checks that strings 120 and 122 really read as the install type line.
  EXPECT_NE(log.find("Install type: Custom\n"), std::string::npos);
  EXPECT_EQ(log.find(S(1518)), std::string::npos);
}

TEST_F(SummaryPageTest, LogSummaryOfAPredefinedWebInstallInASilentRun) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  run_.editions[kWebConnection].selected = 1;
  run_.state.InstallMask = kBase | Bit(kRowOdbc) | Bit(kRowDocs);
  run_.state.PredefinedInstall = 1;
  run_.state.DocsFromMedium = 0;
  // The flag is 0, yet the expected text has string 93, the answer for a wanted driver manager,
  // because PredefinedInstall is 1.
  run_.state.ODBCDriverManagerWanted = 0;
  run_.state.InstallDirectory = "C:\\QX7\\";
  run_.state.WebRoot = "C:\\qx7www";
  run_.state.WebCgi = "C:\\qx7www\\cgi-bin";
  run_.state.WebDocs = "C:\\qx7www\\html";
  WriteSummaryToLog(run_);
  // With no tool or language in the mask, the two option lines are followed directly by the empty
  // line and the install type.
  std::string expected = "\n" + S(124) + "\n   " + S(1515) + "\n\n" + S(126) + "\n   " + S(8280) + "\n   " +
                         S(8282) + " - " + S(941) + "\n   " + S(8283) + " - " + S(93) + "\n\n" + S(120) + S(121) +
                         "\n" + S(123) + "C:\\QX7\\\n\n" + S(1518) + "\n      C:\\qx7www\n" + S(1520) +
                         "\n      C:\\qx7www\\cgi-bin\n" + S(1519) + "\n      C:\\qx7www\\html\n";
  std::string log = LogText();
  EXPECT_NE(log.find(expected), std::string::npos) << log;
  EXPECT_EQ(log.find(S(8281)), std::string::npos) << "no tools in the mask, no tools line";
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
}

}  // namespace
}  // namespace qx7::setup
