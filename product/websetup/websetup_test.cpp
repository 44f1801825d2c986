// The web component's setup.exe started the way the setup starts it: "setup.exe -S" from
// C:\ZEDEDI\www through CreateProcessA, with the answer file setup.iss beside it.
#include <ostream>
#include <string>

#include "product_test_support.h"

namespace qx7::product {
namespace {

// setup.iss as the setup leaves it after writing the web directories into its szPath lines.
std::string AnswerFile(const std::string& root, const std::string& cgi, const std::string& html) {
  std::string text = "[Silent Answers]\r\nVersion=3.00\r\n\r\n[Dialogs]\r\nCount=6\r\n";
  const char* dialogs[] = {"Welcome-0", "AskPath-0", "AskPath-1", "AskPath-2", "AskPath-3", "Finish-0"};
  for (int i = 0; i < 6; ++i) text += "Dlg" + std::to_string(i) + "=" + dialogs[i] + "\r\n";
  text += "\r\n[Welcome-0]\r\nResult=1\r\n";
  const std::string paths[] = {root, root + "\\macro", cgi, html};
  for (int i = 0; i < 4; ++i)
    text += "\r\n[AskPath-" + std::to_string(i) + "]\r\nszPath = " + paths[i] + "\\\r\nResult=1\r\n";
  return text + "\r\n[Finish-0]\r\nResult=1\r\nRestart=0\r\n";
}

class WebSetupTest : public testing::ProductImageTest {
 protected:
  void SetUp() override {
    BootMachine();
    Place(QX7_WEB_SETUP_EXE, "ZEDEDI/www/setup.exe");
  }

  // Starts the command line from directory and waits for it; its exit code.
  DWORD Run(const std::string& commandLine = "C:\\ZEDEDI\\www\\setup.exe -S",
            const char* directory = "C:\\ZEDEDI\\www") {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SEPARATE_WOW_VDM, nullptr, directory, &si,
                        &pi)) {
      ADD_FAILURE() << "CreateProcessA(" << commandLine << ") failed with " << GetLastError();
      return 0xFFFFFFFF;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  bool IsFolderC(const std::string& relative) { return std::filesystem::is_directory(HostC(relative)); }
};

TEST_F(WebSetupTest, CreatesTheWebDirectoriesAndThenDoneOutInTheRoot) {
  WriteC("ZEDEDI/www/setup.iss", AnswerFile("C:\\Web\\qx7www", "C:\\Server\\cgi-bin", "C:\\Server\\docs\\html"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(IsFolderC("Web/qx7www/macro"));
  EXPECT_TRUE(IsFolderC("Server/cgi-bin"));
  EXPECT_TRUE(IsFolderC("Server/docs/html"));
  EXPECT_EQ(ReadC("Web/qx7www/done.out"),
            "rc = NO_ERRORS\r\ndir = C:\\Web\\qx7www\r\ndir = C:\\Web\\qx7www\\macro\r\n"
            "dir = C:\\Server\\cgi-bin\r\ndir = C:\\Server\\docs\\html\r\n");
}

// The answer file as the medium ships it, before the setup writes its directories.
TEST_F(WebSetupTest, TakesTheShippedAnswersAsTheyAre) {
  Place(QX7_SETUP_ISS, "ZEDEDI/www/setup.iss");
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(IsFolderC("qx7www/macro"));
  EXPECT_TRUE(IsFolderC("qx7www/cgi-bin"));
  EXPECT_TRUE(IsFolderC("qx7www/html"));
  EXPECT_EQ(ReadC("qx7www/done.out").rfind("rc = NO_ERRORS\r\n", 0), 0u);
}

TEST_F(WebSetupTest, ExistingDirectoriesAreKept) {
  WriteC("qx7www/html/index.htm", "<p>mine</p>");
  WriteC("ZEDEDI/www/setup.iss", AnswerFile("C:\\qx7www", "C:\\qx7www\\cgi-bin", "C:\\qx7www\\html"));
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(ReadC("qx7www/html/index.htm"), "<p>mine</p>");
  EXPECT_TRUE(ExistsC("qx7www/done.out"));
}

// The answers are those beside the program, wherever it is started from.
TEST_F(WebSetupTest, ReadsTheAnswerFileInItsOwnFolder) {
  WriteC("ZEDEDI/www/setup.iss", AnswerFile("C:\\mine", "C:\\mine\\cgi", "C:\\mine\\html"));
  WriteC("setup.iss", AnswerFile("C:\\other", "C:\\other\\cgi", "C:\\other\\html"));
  EXPECT_EQ(Run("C:\\ZEDEDI\\www\\setup.exe /s", "C:\\"), 0u);
  EXPECT_TRUE(ExistsC("mine/done.out"));
  EXPECT_FALSE(ExistsC("other"));
}

// ---- refusals: a clear exit code and no done.out ---------------------------------------------

struct RefusalCase {
  const char* name;
  const char* commandLine;
  const char* answers;   // setup.iss beside the program; null: none
  const char* inTheWay;  // a file made below C: before the run; null: none
  DWORD exitCode;
  bool rootKnown;  // the answers name a web root, so an old done.out there goes
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class WebSetupRefusals : public WebSetupTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WebSetupRefusals, EndWithoutDoneOut) {
  const RefusalCase& c = GetParam();
  // A completion file of an earlier run must not survive a failed one.
  WriteC("qx7www/done.out", "rc = NO_ERRORS\r\n");
  if (c.answers) WriteC("ZEDEDI/www/setup.iss", c.answers);
  if (c.inTheWay) WriteC(c.inTheWay, "not a folder");
  EXPECT_EQ(Run(c.commandLine), c.exitCode);
  EXPECT_EQ(ExistsC("qx7www/done.out"), !c.rootKnown);
}

const std::string kShipped = AnswerFile("C:\\qx7www", "C:\\qx7www\\cgi-bin", "C:\\qx7www\\html");
const RefusalCase kRefusals[] = {
    {"WithoutSilentOption", "C:\\ZEDEDI\\www\\setup.exe", kShipped.c_str(), nullptr, ERROR_INVALID_PARAMETER, false},
    {"WithAnotherArgument", "C:\\ZEDEDI\\www\\setup.exe -S -f2", kShipped.c_str(), nullptr, ERROR_INVALID_PARAMETER,
     false},
    {"WithoutAnswerFile", "C:\\ZEDEDI\\www\\setup.exe -S", nullptr, nullptr, ERROR_FILE_NOT_FOUND, false},
    {"AnswersWithoutDirectories", "C:\\ZEDEDI\\www\\setup.exe -S", "[Welcome-0]\r\nResult=1\r\n", nullptr,
     ERROR_INVALID_DATA, false},
    {"RelativeDirectory", "C:\\ZEDEDI\\www\\setup.exe -S",
     "[AskPath-0]\r\nszPath=C:\\qx7www\\\r\n[AskPath-1]\r\nszPath=cgi\\\r\n", nullptr, ERROR_INVALID_DATA, true},
    {"FileInTheWayOfADirectory", "C:\\ZEDEDI\\www\\setup.exe -S", kShipped.c_str(), "qx7www/cgi-bin",
     ERROR_ALREADY_EXISTS, true},
    {"FileInTheWayOfAParent", "C:\\ZEDEDI\\www\\setup.exe -S",
     "[AskPath-0]\r\nszPath=C:\\qx7www\\\r\n[AskPath-1]\r\nszPath=C:\\block\\html\\\r\n", "block", ERROR_ALREADY_EXISTS,
     true},
};
INSTANTIATE_TEST_SUITE_P(Runs, WebSetupRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::product
