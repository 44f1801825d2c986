// How a run ends when the front end cannot go on: a real process (the demo program) with
// its exit status and its line on stderr.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "dialog_test_support.h"
#include "image/host_file.h"
#include "test_machine.h"

namespace qx7::dialogs {
namespace {

class FrontEndExit : public ::testing::Test {
 protected:
  // Runs the demo with QX7_DIALOGS=setting and stdin from /dev/null, its libraries first
  // searched for in libraryPath when one is given; returns its exit status.
  int RunDemo(const std::string& setting, const std::string& libraryPath = "") {
    std::string libraries = libraryPath.empty() ? "" : "LD_LIBRARY_PATH='" + libraryPath + "' ";
    std::string command = "env " + libraries + "QX7_DIALOGS='" + setting + "' " + QX7_TUI_DEMO + " " +
                          QX7_MSCUISTF_DLL + " " + dir_.path() + "/out.txt </dev/null >/dev/null 2>" + Stderr();
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stderr() const { return dir_.path() + "/stderr.txt"; }
  std::string Script(const std::string& text) {
    std::string path = dir_.path() + "/answers.txt";
    machine::WriteHostFileAtomic(path, text);
    return path;
  }

  qx7::testing::TempDir dir_;
};

TEST_F(FrontEndExit, AnUnansweredDialogEndsTheProcessWith70AndSaysWhich) {
  std::string script = Script("# nothing for the edition page\ndialog FInfoDlgProc 6500\n  event CONTINUE\n");
  EXPECT_EQ(RunDemo("script:" + script), 70);
  std::string err = testing::ReadFile(Stderr());
  EXPECT_NE(err.find("qx7 dialogs: the dialog script " + script +
                     " does not answer dialog 5800 of procedure FProdDlgProc: the script expects "
                     "'dialog FInfoDlgProc 6500' at line 2"),
            std::string::npos)
      << err;
  // The setting names no transcript, so it is written next to the script with ".transcript" added.
  std::string transcript = testing::ReadFile(script + ".transcript");
  EXPECT_NE(transcript.find("unanswered FProdDlgProc 5800"), std::string::npos) << transcript;
}

TEST_F(FrontEndExit, AnsweredDialogsRunToTheEnd) {
  std::string script = Script("dialog FProdDlgProc 5800\n  event BACK\nmessagebox IDCANCEL\n");
  std::string transcript = dir_.path() + "/t.log";
  EXPECT_EQ(RunDemo("script:" + script + ",transcript=" + transcript), 0);
  // The answer is the 2 of IDCANCEL, taken from the messagebox line of the script.
  EXPECT_EQ(testing::ReadFile(dir_.path() + "/out.txt"),
            "dialog=1 event=BACK checks=OFF,ON,OFF,OFF change= answer=2\n");
  EXPECT_NE(testing::ReadFile(transcript).find("pop FProdDlgProc 5800"), std::string::npos);
}

TEST_F(FrontEndExit, ABadSettingOrScriptEndsTheProcessWith71) {
  EXPECT_EQ(RunDemo("window"), 71);
  EXPECT_NE(testing::ReadFile(Stderr()).find("QX7_DIALOGS must be 'tui' or 'script:FILE"), std::string::npos);
  std::string script = Script("dialog FProdDlgProc 5800\n  event\n");
  EXPECT_EQ(RunDemo("script:" + script), 71);
  EXPECT_NE(testing::ReadFile(Stderr()).find(script + ":2: "), std::string::npos) << testing::ReadFile(Stderr());
}

TEST_F(FrontEndExit, TheTextUiWithoutATerminalEndsTheProcessWith72) {
  // RunDemo ties stdin to /dev/null and throws stdout away, so the text UI finds no terminal even
  // when the tests are run from one.
  EXPECT_EQ(RunDemo("tui"), 72);
  EXPECT_NE(testing::ReadFile(Stderr()).find("needs a terminal"), std::string::npos);
}

// The dialog library loads the text UI from its own folder: a copy of it in a folder without
// libqx7tui.so ends the run at the first screen with the loader's reason, before any
// question of a terminal.
TEST_F(FrontEndExit, TheTextUiLibraryMissingEndsTheProcessWith71AndSaysWhere) {
  std::string lib = dir_.path() + "/lib";
  machine::MakeHostDirs(lib);
  std::string dialogs = QX7_DIALOGS_LIBRARY;
  std::string copy = lib + dialogs.substr(dialogs.find_last_of('/'));
  ASSERT_EQ(std::system(("cp '" + dialogs + "' '" + copy + "'").c_str()), 0);
  EXPECT_EQ(RunDemo("tui", lib), 71);
  std::string err = testing::ReadFile(Stderr());
  EXPECT_NE(err.find("qx7 dialogs: cannot load the text UI (" + lib + "/libqx7tui.so)"), std::string::npos) << err;
}

}  // namespace
}  // namespace qx7::dialogs
