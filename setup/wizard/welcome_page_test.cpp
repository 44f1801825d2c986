/*
 * Drives the welcome page with scripted dialog events and checks what it leaves behind: the
 * wizard's page, the order in which dialogs were shown and popped, the logged Windows calls and
 * the messages. Each script lists the dialogs in the order the page must open them, with the event
 * each one returns. A script for a page that returns therefore ends with Continue, the event that
 * leaves the loop.
 */
#include "setup/wizard/welcome_page.h"

#include <chrono>
#include <thread>

#include "setup/wizard/page_test_support.h"

namespace qx7::setup {
namespace {

using testing::WizardPageTest;

TEST(ReadmeCommandLine, JoinsTheEditorAndTheSourceWithoutSeparators) {
  EXPECT_EQ(ReadmeCommandLine("C:\\WINNT", "D:\\"), "C:\\WINNT\\notepad.exe D:\\readme ");
  EXPECT_EQ(ReadmeCommandLine("C:\\WINDOWS", "E:\\QX7 CD\\"), "C:\\WINDOWS\\notepad.exe E:\\QX7 CD\\readme ");
}

class WelcomePageTest : public WizardPageTest {
 protected:
  // Searching backwards from position 0 tests only the start of the line, and the added
  // parenthesis keeps out functions whose names merely begin with the one asked for.
  std::vector<std::string> CallsOf(const std::string& function) {
    std::vector<std::string> calls;
    for (const std::string& line : machine::CallLogLines())
      if (line.rfind(function + "(", 0) == 0) calls.push_back(line);
    return calls;
  }
  // The image's notepad.exe notes the file it was asked to show; it runs detached, so wait.
  std::string NotepadLog() {
    const std::string path = dir_.path() + "/state/notepad.log";
    // Polls up to 200 times, 25 ms apart, so it waits about five seconds before giving up with an
    // empty text, which fails the caller's check.
    for (int i = 0; i < 200; ++i) {
      std::string text = ReadHost(path);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "";
  }
};

TEST_F(WelcomePageTest, ContinueLeadsToTheEditionPage) {
  StartInteractive();
  run_.state.Page = WizardPage::kWelcome;
  UseDialogScript("dialog FInfoDlgProc 6500\n  event CONTINUE\n");
  ShowWelcomePage(run_, "D:\\");
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"dialog FInfoDlgProc 6500", "pop FInfoDlgProc 6500"}));
}

TEST_F(WelcomePageTest, ReadmeStartsTheImagesEditorDetachedAndTheWelcomeStays) {
  StartInteractive();
  UseDialogScript("dialog FInfoDlgProc 6500\n  event README\ndialog FInfoDlgProc 6500\n  event CONTINUE\n");
  // Drops the calls made while the run was set up, so that the count below covers the page alone.
  machine::ClearCallLog();
  ShowWelcomePage(run_, "D:\\");
  std::vector<std::string> calls = CallsOf("CreateProcessA");
  // Must stop the test on failure, since the lines below index the first call.
  ASSERT_EQ(calls.size(), 1u);
  // The call log writes a backslash twice.
  EXPECT_TRUE(Has(calls[0], "commandLine=\"C:\\\\WINNT\\\\notepad.exe D:\\\\readme \"")) << calls[0];
  // The log gives the flags in decimal: 0x28 is 40.
  EXPECT_TRUE(Has(calls[0], "creationFlags=\"40\"")) << calls[0];
  EXPECT_TRUE(Has(calls[0], "applicationName=\"(null)\"")) << calls[0];
  EXPECT_TRUE(Has(calls[0], "currentDirectory=\"(null)\"")) << calls[0];
  EXPECT_TRUE(Has(calls[0], ") = 1")) << calls[0];
  // The second showing is marked "again" because the page did not pop its dialog after Readme; the
  // single pop comes from Continue.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"dialog FInfoDlgProc 6500", "dialog FInfoDlgProc 6500 again",
                                               "pop FInfoDlgProc 6500"}));
  // The editor opens the medium's readme.txt, as the editor of Windows takes "readme".
  EXPECT_TRUE(Has(NotepadLog(), "D:\\readme.txt")) << NotepadLog();
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
}

TEST_F(WelcomePageTest, AnEditorThatCannotStartIsReportedAndTheWelcomeStays) {
  StartInteractive();
  // The message box stands between the two welcome dialogs because the failure is reported before
  // the loop shows the page again.
  UseDialogScript(
      "dialog FInfoDlgProc 6500\n  event README\nmessagebox IDOK \"QX70096I\"\n"
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n");
  Fail("CreateProcessA", 1, 2, "*notepad*");
  ShowWelcomePage(run_, "D:\\");
  EXPECT_TRUE(Has(Transcript(), "QX70096I")) << Transcript();
  EXPECT_TRUE(Has(Log(), "QX70096I"));
  EXPECT_EQ(run_.state.Page, WizardPage::kEdition);
}

TEST_F(WelcomePageTest, HelpCancelAndExitShowTheWelcomeAgain) {
  StartInteractive();
  // Both answers that decline to quit, Cancel and Continue, must lead back to the welcome page.
  // Back has no case of its own there, so it gives two showings in a row with nothing between
  // them.
  UseDialogScript(
      "dialog FInfoDlgProc 6500\n  event HELP\n"
      "dialog FHelpButtDlgProc 5116\n  event EXIT\n"
      "dialog FInfoDlgProc 6500\n  event CANCEL\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FInfoDlgProc 6500\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CONTINUE\n"
      "dialog FInfoDlgProc 6500\n  event BACK\n"
      "dialog FInfoDlgProc 6500\n  event CONTINUE\n");
  ShowWelcomePage(run_, "D:\\");
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "dialog FInfoDlgProc 6500", "dialog FHelpButtDlgProc 5116", "pop FHelpButtDlgProc 5116",
                         "dialog FInfoDlgProc 6500 again", "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                         "dialog FInfoDlgProc 6500 again", "dialog FQuitDlgProc 200", "pop FQuitDlgProc 200",
                         "dialog FInfoDlgProc 6500 again", "dialog FInfoDlgProc 6500 again",
                         "pop FInfoDlgProc 6500"}));
  EXPECT_EQ(Items("HelpTopicListIn").size(), 4u);
}

TEST_F(WelcomePageTest, ExitThenQuitEndsTheProcessWithZeroAndNoStatusFile) {
  StartInteractive();
  UseDialogScript("dialog FInfoDlgProc 6500\n  event EXIT\ndialog FQuitDlgProc 200\n  event EXIT\n");
  // Quitting ends the process inside the page's call, so the exit code is taken from there instead
  // of from a return.
  EXPECT_EQ(ExitCodeOf([&] { ShowWelcomePage(run_, "D:\\"); }), 0);
  // The welcome dialog is popped on this way out too, although the page's own pop after Continue
  // is never reached.
  EXPECT_TRUE(Has(Transcript(), "pop FInfoDlgProc 6500")) << Transcript();
  EXPECT_FALSE(std::ifstream(HostC("WINNT/qx7.mif")).good());
}

TEST_F(WelcomePageTest, SilentRunShowsNothing) {
  StartInteractive();
  Silent();
  UseDialogScript("");
  run_.state.Page = WizardPage::kWelcome;
  ShowWelcomePage(run_, "D:\\");
  // The page stays as set because the loop body, which holds the move to the edition page, is
  // never entered.
  EXPECT_EQ(run_.state.Page, WizardPage::kWelcome);
  EXPECT_FALSE(Has(Transcript(), "dialog ")) << Transcript();
}

}  // namespace
}  // namespace qx7::setup
