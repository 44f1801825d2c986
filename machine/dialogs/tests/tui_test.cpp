// The text UI in a real terminal: tmux runs the demo program (tests/tui_demo.cpp), the test
// reads the screen with capture-pane and types with send-keys, waiting for the expected text
// before each key (keys typed while no form runs are lost).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dialog_test_support.h"
#include "test_machine.h"

namespace qx7::dialogs {
namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

class TextUiInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    static int counter = 0;
    socket_ = "qx7dialogs-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    out_ = dir_.path() + "/out.txt";
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
  }

  std::string Tmux(const std::string& args) { return RunCommand("tmux -L " + socket_ + " " + args); }

  void Start(int cols, int rows, const std::string& page = "") {
    StartCommand(cols, rows, std::string(QX7_TUI_DEMO) + " " + QX7_MSCUISTF_DLL + " " + out_ + " " + page);
  }
  // With exitFile the program runs under a shell that writes its exit code there. Its
  // standard error goes to stderr.txt, or with stderrShown to the terminal.
  void StartCommand(int cols, int rows, const std::string& program, const std::string& exitFile = "",
                    bool stderrShown = false) {
    std::string command = (exitFile.empty() ? "exec " : "") + std::string("env QX7_DIALOGS=tui ") + program +
                          (stderrShown ? std::string() : " 2>" + dir_.path() + "/stderr.txt") +
                          (exitFile.empty() ? "" : "; echo $? >" + exitFile);
    // The pane stays after the program ends, so a test can look at how it ended.
    Tmux("-f /dev/null new-session -d -s ui -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " '" +
         command + "' \\; set-option -t ui remain-on-exit on");
  }

  std::string Screen() { return Tmux("capture-pane -p -t ui"); }

  // Waits until every text is on the screen; false (with the screen in the failure) after 15 s.
  ::testing::AssertionResult WaitFor(std::initializer_list<std::string> texts, int seconds = 15) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    while (std::chrono::steady_clock::now() < until) {
      screen = Screen();
      bool all = true;
      for (const auto& t : texts) all = all && screen.find(t) != std::string::npos;
      if (all) {
        // The form starts reading keys right after it draws its help line.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "not on the screen:\n" << screen;
  }

  void Keys(const std::string& keys) { Tmux("send-keys -t ui " + keys); }

  // The exit code a program started with an exit file ended with.
  std::string ExitCode() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      std::string text = testing::ReadFile(dir_.path() + "/exit.txt");
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "(not ended)";
  }

  // What the demo wrote when it ended.
  std::string Result() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      std::string text = testing::ReadFile(out_);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "(no result) stderr: " + testing::ReadFile(dir_.path() + "/stderr.txt");
  }

  qx7::testing::TempDir dir_;
  std::string socket_;
  std::string out_;
};

TEST_F(TextUiInTmux, TheEditionScreenShowsItsBoxesAndAnswersByHotKey) {
  Start(100, 30);
  ASSERT_TRUE(WaitFor({"QX7 Setup", "Choose the editions", "[ ] QX7 Server", "[*] QX7 Software Developer's Kit",
                       "[ ] HXGT Multi-User Gateway", "<Back>", "O=Continue", "B=Back", "X=Exit"}));
  // Not Windows 95: no start-up choice, and the screen shows no raw symbols.
  EXPECT_EQ(Screen().find("Start the database server"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("PRadioListIn"), std::string::npos) << Screen();
  Keys("Space");  // the first box has the focus
  ASSERT_TRUE(WaitFor({"[*] QX7 Server"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("Escape");
  EXPECT_EQ(Result(), "dialog=1 event=CONTINUE checks=ON,ON,OFF,OFF change=Y answer=2\n");
}

TEST_F(TextUiInTmux, FunctionKeysTabAndEnterChooseButtons) {
  Start(100, 30);
  ASSERT_TRUE(WaitFor({"Choose the editions", "F1=Help"}));
  Keys("F1");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("Tab");  // from Retry, the default, to Cancel
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Enter");
  EXPECT_EQ(Result(), "dialog=1 event=HELP checks=OFF,ON,OFF,OFF change= answer=2\n");
}

TEST_F(TextUiInTmux, ASmallTerminalIsAskedToGrowFirst) {
  Start(70, 20);
  ASSERT_TRUE(WaitFor({"70x20", "at least 80x24"}));
  Tmux("resize-window -t ui -x 90 -y 26");
  ASSERT_TRUE(WaitFor({"Choose the editions", "O=Continue"}));
  Keys("b");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("r");
  EXPECT_EQ(Result(), "dialog=1 event=BACK checks=OFF,ON,OFF,OFF change= answer=4\n");
}

TEST_F(TextUiInTmux, AnEntryEditsItsSymbolAndLettersGoIntoIt) {
  Start(100, 30, "directory");
  ASSERT_TRUE(WaitFor({"Target directory", "Directory:", "C:\\QX7\\", "Space needed: 12.5 MB",
                       "Setup installs QX7 in the directory below.", "<Install>", "Tab moves"}));
  EXPECT_EQ(Screen().find("O=Continue"), std::string::npos) << "letters belong to the entry";
  Keys("-l 'DATA\\'");
  ASSERT_TRUE(WaitFor({"C:\\QX7\\DATA\\"}));
  Keys("Tab");  // to Back
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Tab");  // to Install, the forward button that "Next" names
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Enter");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("Enter");  // Retry, the default
  EXPECT_EQ(Result(), "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= path=C:\\QX7\\DATA\\ answer=4\n");
}

TEST_F(TextUiInTmux, ARadioChoiceWritesTheNumberOfTheOptionChosen) {
  Start(100, 30, "restart");
  ASSERT_TRUE(WaitFor({"Restart Windows", "(*) Restart Windows now", "( ) Restart Windows later", "O=Continue"}));
  EXPECT_EQ(Screen().find("IRadioDefault"), std::string::npos) << "the choice shows the symbol";
  Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"(*) Restart Windows later"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("c");
  EXPECT_EQ(Result(), "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= radio=2 answer=2\n");
}

TEST_F(TextUiInTmux, TheCustomPageKeepsGreyedRowsAndItsTotalFollowsTheBoxes) {
  Start(80, 24, "custom");
  ASSERT_TRUE(WaitFor({"Custom installation", "[*] Base components (fixed)", "47.5 MB", "[ ] SNA support (fixed)",
                       "[*] Administration tools", "2.5 MB", "Space needed: 70.5 MB", "Space available: 512.0 MB",
                       "Install the ODBC driver manager?  (*) Yes  ( ) No", "Directory: C:\\QX7", "D=Description",
                       "A=Admin", "L=Languages"}));
  EXPECT_EQ(Screen().find("Read the online books"), std::string::npos) << "no question without its text";
  // Space toggles the current row and moves to the next one.
  Keys("Space");  // the base row is greyed: it stays checked
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(WaitFor({"[*] Base components (fixed)", "Space needed: 70.5 MB"}));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[ ] Administration tools", "Space needed: 68.0 MB"}));
  // Now on the online books: Description asks for row 3. The path is read-only, so the
  // letters are hot keys.
  Keys("d");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("c");
  EXPECT_EQ(Result(),
            "dialog=1 event=DESCRIPTION checks=OFF,ON,OFF,OFF change= CCheckListIn=ON,OFF,ON,ON,OFF,OFF,OFF,ON "
            "CDescription=3 CODBCRadioIn=0 CDefaultPath=C:\\QX7 answer=2\n");
}

// Keys as users of text installers expect them: each row shows a screen of the demo, waits
// for a text, types its keys, answers the message box that follows with Cancel and reads
// what came back.
struct KeyCase {
  const char* name;
  const char* page;
  const char* shown;
  std::vector<std::string> keys;
  const char* result;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    {"EnterOnTheBoxesPressesContinue", "", "[ ] QX7 Server", {"Space", "Enter"},
     "dialog=1 event=CONTINUE checks=ON,ON,OFF,OFF change=Y answer=2\n"},
    {"EnterOnARadioChoicePressesContinue", "restart", "( ) Restart Windows later", {"Down", "Space", "Enter"},
     "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= radio=2 answer=2\n"},
    {"EnterInAnEntryPressesContinue", "directory", "Directory:", {"X", "Enter"},
     "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= path=C:\\QX7\\X answer=2\n"},
    {"EnterOnAButtonPressesThatButton", "", "[ ] QX7 Server", {"Tab", "Enter"},
     "dialog=1 event=BACK checks=OFF,ON,OFF,OFF change= answer=2\n"},
    {"CtrlCIsCancel", "", "[ ] QX7 Server", {"C-c"}, "dialog=1 event=CANCEL checks=OFF,ON,OFF,OFF change= answer=2\n"},
    {"EscInTheLanguagesGivesTheBoxesBack", "languages", "[*] Japanese", {"Space", "Escape"},
     "dialog=1 event=CANCEL checks=OFF,ON,OFF,OFF change= SCheckListIn=ON,ON,ON,ON answer=2\n"},
    {"ContinueInTheLanguagesKeepsTheChange", "languages", "[*] Japanese", {"Space", "Enter"},
     "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= SCheckListIn=OFF,ON,ON,ON answer=2\n"},
};

class TextUiKeys : public TextUiInTmux, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TextUiKeys, DoWhatTheirRowSays) {
  const KeyCase& c = GetParam();
  Start(80, 24, c.page);
  ASSERT_TRUE(WaitFor({c.shown}));
  for (const auto& key : c.keys) {
    Keys(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(key == "Escape" ? 900 : 300));
  }
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("c");
  EXPECT_EQ(Result(), c.result);
}

std::string KeyName(const ::testing::TestParamInfo<KeyCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Keys, TextUiKeys, ::testing::ValuesIn(kKeyCases), KeyName);

// What the screen shows: each row starts the demo at a size and finds its texts; none of
// the row's absent texts may be there.
struct ScreenCase {
  const char* name;
  const char* page;
  int cols, rows;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

const ScreenCase kScreenCases[] = {
    // The catalogue ends its texts with CR LF; the box shows none of it.
    {"AMessageShowsNoCarriageReturn", "message", 80, 24, {"QX70054I The edition QX7 Server", "<OK>"}, {"^M"}},
    {"ASummaryLongerThanItsWindowSaysItScrolls", "summary", 80, 24, {"summary line 1", "(40 lines,", "PgDn scrolls"},
     {"summary line 40"}},
    // The request to enlarge the terminal wraps at any width.
    {"TheSmallTerminalNoteWraps", "", 40, 20, {"The terminal is 40x20;", "Enlarge it to go on."}, {}},
    {"APageWithAnEntrySaysItsLettersTypeText", "directory", 80, 24, {"Letters type text"}, {"O=Continue"}},
    {"APageWithoutAnEntryHasHotKeys", "", 80, 24, {"O=Continue"}, {"Letters type text"}},
};

class TextUiScreens : public TextUiInTmux, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TextUiScreens, ShowWhatTheirRowSays) {
  const ScreenCase& c = GetParam();
  Start(c.cols, c.rows, c.page);
  for (const auto& text : c.present) ASSERT_TRUE(WaitFor({text})) << text;
  std::string screen = Screen();
  for (const auto& text : c.absent) EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
}

std::string ScreenName(const ::testing::TestParamInfo<ScreenCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Screens, TextUiScreens, ::testing::ValuesIn(kScreenCases), ScreenName);

// A window is whole when its caption, its buttons and both bottom corners are on the screen.
::testing::AssertionResult Whole(const std::string& screen, const std::string& caption, const std::string& button) {
  for (const std::string& part : {caption, button, std::string("\u2514"), std::string("\u2518")})
    if (screen.find(part) == std::string::npos)
      return ::testing::AssertionFailure() << "'" << part << "' is not on the screen:\n" << screen;
  return ::testing::AssertionSuccess();
}

// The column of the first window's top left corner (the blanks before it).
size_t CornerColumn(const std::string& screen) {
  size_t corner = screen.find("\u250c");
  if (corner == std::string::npos) return std::string::npos;
  size_t line = screen.rfind('\n', corner);
  return corner - (line == std::string::npos ? 0 : line + 1);
}

TEST_F(TextUiInTmux, AResizeDrawsTheDialogWholeAndKeepsTheTypedText) {
  Start(80, 24, "directory");
  ASSERT_TRUE(WaitFor({"Directory:", "C:\\QX7\\"}));
  Keys("X");
  ASSERT_TRUE(WaitFor({"C:\\QX7\\X"}));
  Tmux("resize-window -t ui -x 120 -y 40");
  ASSERT_TRUE(WaitFor({"C:\\QX7\\X", "<Install>"}));
  std::string big = Screen();
  EXPECT_TRUE(Whole(big, "Target directory", "<Install>"));
  // Drawn in the middle of the larger screen.
  EXPECT_EQ(CornerColumn(big), (120 - 74) / 2) << big;
  Tmux("resize-window -t ui -x 80 -y 24");
  ASSERT_TRUE(WaitFor({"C:\\QX7\\X", "<Install>"}));
  EXPECT_TRUE(Whole(Screen(), "Target directory", "<Install>"));
  EXPECT_EQ(CornerColumn(Screen()), (80 - 74) / 2) << Screen();
  Keys("Enter");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("c");
  EXPECT_EQ(Result(), "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= path=C:\\QX7\\X answer=2\n");
}

// The setup itself in the terminal: a predefined install of the Server edition, with a look
// at the edition page's help on the way, then "restart later".
TEST_F(TextUiInTmux, APredefinedServerInstallPassesItsScreens) {
  std::string machine = dir_.path() + "/machine";
  StartCommand(100, 30, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"QX7 Setup", "Welcome", "Close every other program", "<Readme>", "O=Continue", "R=Readme"}, 60));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "[ ] QX7 Server", "[ ] QX7 World Wide Web Connection", "F1=Help"}));
  Keys("F1");
  ASSERT_TRUE(WaitFor({"Help: editions", "Topics:", "HXGT Multi-User Gateway", "The QX7 Server edition installs",
                       "<Description>"}));
  Keys("Down");  // the description follows the topic
  ASSERT_TRUE(WaitFor({"The HXGT Multi-User Gateway edition lets workstations"}));
  Keys("Escape");
  ASSERT_TRUE(WaitFor({"Choose the editions", "[ ] QX7 Server", "O=Continue"}));
  EXPECT_EQ(Screen().find("Help: editions"), std::string::npos) << "the help went with Cancel";
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[*] QX7 Server"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Install type", "(*) Predefined", "( ) Custom", " MB", "Choose Predefined"}, 60));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Target directory", "Setup installs QX7 in the directory below.", "Space needed:", "Directory: C:\\",
                       "<Install>"}));
  Keys("Tab");  // from the path to Back
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Tab");  // to Install
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Enter");
  ASSERT_TRUE(WaitFor({"Restart Windows", "(*) Restart Windows now", "( ) Restart Windows later"}, 120));
  Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"(*) Restart Windows later"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Setup is complete", "QX7 is installed. Restart Windows before you use QX7"}));
  EXPECT_EQ(Screen().find("Error:"), std::string::npos) << "no raw symbols";
  Keys("o");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
  // The run ended as a successful install without a restart request.
  std::string status = testing::ReadFile(machine + "/drives/C/WINNT/qx7.mif");
  EXPECT_NE(status.find("SUCCESS"), std::string::npos) << status;
}

// A custom install of the Server edition with two of the four languages (no sample
// programs: a Server alone has none to offer), reached by Tab where the path takes the letters.
TEST_F(TextUiInTmux, ACustomServerInstallWithTwoLanguages) {
  std::string machine = dir_.path() + "/machine";
  StartCommand(100, 30, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}, 60));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "[ ] QX7 Server", "O=Continue"}));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[*] QX7 Server"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Install type", "( ) Custom"}, 60));
  Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"(*) Custom"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Custom installation", "[ ] Sample programs (fixed)", "[ ] Language conversion support",
                       "Install the ODBC driver manager?", "<Languages>"},
                      60));
  std::string before = Screen();
  for (int i = 0; i < 7; ++i) {
    Keys("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[*] Language conversion support"}));
  EXPECT_NE(Screen(), before) << "the total follows the languages row";
  // Tab from the rows: the two questions (two answers each), the path, then Back, Continue,
  // Cancel, Admin tools and Languages.
  for (int i = 0; i < 10; ++i) {
    Keys("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  Keys("Enter");
  ASSERT_TRUE(WaitFor({"Language conversion support", "[*] Japanese", "[*] Traditional Chinese",
                       "Conversion support for Japanese code pages"}));
  Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Keys("Down");
  ASSERT_TRUE(WaitFor({"Conversion support for the Simplified Chinese code page."}));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[ ] Simplified Chinese"}));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[ ] Traditional Chinese"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Custom installation", "[*] Language conversion support"}));
  for (int i = 0; i < 7; ++i) {  // to Continue
    Keys("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  Keys("Enter");
  ASSERT_TRUE(WaitFor({"Summary", "Editions to install:", "QX7 Server", "- Japanese", "- Korean", "Target directory: "},
                      60));
  EXPECT_EQ(Screen().find("Simplified Chinese"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("Sample programs"), std::string::npos) << Screen();
  Keys("o");
  ASSERT_TRUE(WaitFor({"Restart Windows", "(*) Restart Windows now"}, 120));
  Keys("c");  // Cancel: no restart
  ASSERT_TRUE(WaitFor({"Setup is complete", "Restart Windows before you use QX7"}));
  Keys("o");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
  std::string status = testing::ReadFile(machine + "/drives/C/WINNT/qx7.mif");
  EXPECT_NE(status.find("SUCCESS"), std::string::npos) << status;
}

// The terminal grows from 80x24 to 120x40 and back while the custom page shows a typed
// directory: each time the page is drawn whole with the directory as typed, which the
// summary then names.
TEST_F(TextUiInTmux, TheCustomPageSurvivesAResizeWithItsTypedDirectory) {
  std::string machine = dir_.path() + "/machine";
  StartCommand(80, 24, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}, 60));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "[ ] QX7 Server", "O=Continue"}));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"[*] QX7 Server"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Install type", "( ) Custom"}, 60));
  Keys("Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Keys("Space");
  ASSERT_TRUE(WaitFor({"(*) Custom"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Custom installation", "Directory: C:\\ZEDEDI", "<Languages>"}, 60));
  // From the rows past the two questions (two answers each) to the directory.
  for (int i = 0; i < 5; ++i) {
    Keys("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  Keys("2");
  ASSERT_TRUE(WaitFor({"C:\\ZEDEDI2"}));
  Tmux("resize-window -t ui -x 120 -y 40");
  ASSERT_TRUE(WaitFor({"C:\\ZEDEDI2", "<Languages>"}));
  EXPECT_TRUE(Whole(Screen(), "Custom installation", "<Languages>"));
  Tmux("resize-window -t ui -x 80 -y 24");
  ASSERT_TRUE(WaitFor({"C:\\ZEDEDI2", "<Languages>"}));
  std::string small = Screen();
  EXPECT_TRUE(Whole(small, "Custom installation", "<Languages>"));
  Keys("Enter");  // Continue from the entry
  ASSERT_TRUE(WaitFor({"Summary", "lines, 12 shown"}, 60));
  Keys("NPage");
  ASSERT_TRUE(WaitFor({"Target directory: C:\\ZEDEDI2"}));
  Keys("x");
  ASSERT_TRUE(WaitFor({"Exit Setup", "X=Exit"}));
  Keys("x");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
}

// The splash is a screen of its own while the setup waits at start; what is typed meanwhile
// neither shows nor answers the first page.
TEST_F(TextUiInTmux, TheSplashShowsWhileTheSetupWaitsAndSwallowsItsKeys) {
  std::string machine = dir_.path() + "/machine";
  StartCommand(80, 24, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"QX7 Setup", "Setup is starting. Please wait ..."}, 60));
  Keys("x");
  Keys("y");
  Keys("z");
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}, 60));
  std::string screen = Screen();
  EXPECT_EQ(screen.find("xyz"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Exit Setup"), std::string::npos) << "x answered the welcome page\n" << screen;
  EXPECT_EQ(screen.find("Setup is starting"), std::string::npos) << screen;
  Keys("x");
  ASSERT_TRUE(WaitFor({"Exit Setup", "X=Exit"}));
  Keys("x");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
}

// Keys typed while the setup starts (the image boots, the setup waits 2 s before the splash
// on a small screen) are neither echoed nor handed to anything: when the run has ended, the
// terminal shows its last line and not one of them.
TEST_F(TextUiInTmux, KeysTypedWhileTheSetupStartsLeaveNoTrace) {
  std::string machine = dir_.path() + "/machine";
  std::string bin = std::filesystem::path(QX7_SETUP_PROGRAM).parent_path().string();
  ASSERT_EQ(std::system((bin + "/qx7machine create " + machine + " --user QX7ADMIN --screen 640x480 --medium " + bin +
                         "/../cd >/dev/null")
                            .c_str()),
            0);
  StartCommand(80, 24, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt", true);
  // What is typed before the setup runs is the shell's; from the image's lock on it is the setup's.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(machine + "/state/setup.lock") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // X would answer the welcome page with Exit.
  for (int i = 0; i < 8; ++i) {
    Keys("x z q");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}, 60));
  EXPECT_EQ(Screen().find("zq"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("Exit Setup"), std::string::npos) << Screen();
  Keys("x");
  ASSERT_TRUE(WaitFor({"Exit Setup", "X=Exit"}));
  Keys("x");
  EXPECT_EQ(ExitCode(), "0\n");
  // The terminal as the run left it, the lines scrolled off the top included.
  std::string screen = Tmux("capture-pane -p -J -S - -t ui");
  EXPECT_NE(screen.find("qx7setup: the setup ended without installing"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("zq"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Welcome"), std::string::npos) << "the text UI's screen stayed\n" << screen;
}

// Readme on the welcome page: the image's notepad shows the medium's readme in a window on
// top of the page, whole and wide as the terminal allows; it scrolls, Esc closes it, and the
// wizard goes on from the page.
struct ReadmeCase {
  const char* name;
  int cols, rows;
  const char* shown;     // a line far down the first page (whole when the terminal is wide)
  const char* scrolled;  // a line of the next page
};
void PrintTo(const ReadmeCase& c, std::ostream* os) { *os << c.name; }

const ReadmeCase kReadmeCases[] = {
    {"At80x24", 80, 24, "7. Known problems", "This medium installs the QX7 relational database product"},
    {"At120x40", 120, 40, "  HXGT Single-User                access to host databases from one workstation",
     "must not begin with a"},
};

class TextUiReadme : public TextUiInTmux, public ::testing::WithParamInterface<ReadmeCase> {};

TEST_P(TextUiReadme, ShowsTheMediumsReadmeUntilItIsClosed) {
  const ReadmeCase& c = GetParam();
  std::string machine = dir_.path() + "/machine";
  StartCommand(c.cols, c.rows, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"Welcome", "R=Readme"}, 60));
  std::string before = Screen();
  Keys("r");
  ASSERT_TRUE(WaitFor({"readme.txt - Notepad", "ZOR QX7 Version 2.1.2 for Windows NT and Windows 95", "Read Me First",
                       c.shown, "<Close>", "PgDn scrolls"}));
  EXPECT_TRUE(Whole(Screen(), "readme.txt - Notepad", "<Close>"));
  Keys("NPage");
  ASSERT_TRUE(WaitFor({c.scrolled}));
  EXPECT_EQ(Screen().find("Read Me First"), std::string::npos) << "the text did not scroll\n" << Screen();
  Keys("Escape");
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}));
  // Nothing of the window stays: the screen is the page as it was before.
  EXPECT_EQ(Screen(), before);
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "X=Exit"}));
  Keys("x");
  ASSERT_TRUE(WaitFor({"Exit Setup", "X=Exit"}));
  Keys("x");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
  EXPECT_EQ(testing::ReadFile(machine + "/state/notepad.log"), "D:\\NT\\DISK1\\readme.txt\n");
}

std::string ReadmeName(const ::testing::TestParamInfo<ReadmeCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Sizes, TextUiReadme, ::testing::ValuesIn(kReadmeCases), ReadmeName);

// Esc on a page asks whether to quit; Continue goes back to the page, Exit ends the setup
// with exit code 0 and no status file.
TEST_F(TextUiInTmux, QuittingTheSetupFromAPage) {
  std::string machine = dir_.path() + "/machine";
  StartCommand(100, 30, std::string(QX7_SETUP_PROGRAM) + " --machine " + machine, dir_.path() + "/exit.txt");
  ASSERT_TRUE(WaitFor({"Welcome", "O=Continue"}, 60));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "Esc=Cancel"}));
  Keys("Escape");
  ASSERT_TRUE(WaitFor({"Exit Setup", "If you exit now, QX7 is not installed.", "X=Exit"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"Choose the editions", "B=Back"}));
  EXPECT_EQ(Screen().find("Exit Setup"), std::string::npos) << Screen();
  Keys("x");
  ASSERT_TRUE(WaitFor({"Exit Setup", "X=Exit"}));
  Keys("x");
  EXPECT_EQ(ExitCode(), "0\n") << testing::ReadFile(dir_.path() + "/stderr.txt");
  EXPECT_FALSE(std::filesystem::exists(machine + "/drives/C/WINNT/qx7.mif"));
}

// On Windows NT 3.50 the custom page builds no tools list: the tools dialog has no rows.
TEST_F(TextUiInTmux, AToolsDialogWithoutRowsStillAnswers) {
  Start(80, 24, "notools");
  ASSERT_TRUE(WaitFor({"Administration tools", "Check the administration tools", "O=Continue"}));
  Keys("o");
  ASSERT_TRUE(WaitFor({"The disk is full", "R=Retry"}));
  Keys("c");
  EXPECT_EQ(Result(), "dialog=1 event=CONTINUE checks=OFF,ON,OFF,OFF change= answer=2\n");
}

TEST_F(TextUiInTmux, AFatalSignalGivesTheTerminalBack) {
  Start(100, 30);
  ASSERT_TRUE(WaitFor({"Choose the editions", "O=Continue"}));
  EXPECT_EQ(Tmux("display -p -t ui '#{alternate_on}'"), "1\n");  // newt draws on the alternate screen
  std::string pid = Tmux("display -p -t ui '#{pane_pid}'");
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Tmux("display -p -t ui '#{pane_dead}'") != "1\n" && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Tmux("display -p -t ui '#{pane_dead} #{alternate_on}'"), "1 0\n");
  // The signal still ended the process: it is gone or a zombie tmux has not reaped yet (and
  // then tmux cannot say how it ended; when it can, it was the signal).
  std::string stat = testing::ReadFile("/proc/" + pid.substr(0, pid.size() - 1) + "/stat");
  size_t paren = stat.rfind(')');
  if (paren != std::string::npos) {
    EXPECT_EQ(stat.substr(paren + 2, 1), "Z") << "the process still runs";
  }
  std::string signal = Tmux("display -p -t ui '#{pane_dead_signal}'");
  if (signal != "\n") {
    EXPECT_EQ(signal, "15\n");
  }
}

}  // namespace
}  // namespace qx7::dialogs
