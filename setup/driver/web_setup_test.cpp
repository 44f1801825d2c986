#include "setup/driver/web_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "setup/base/setup_test_support.h"

namespace qx7::setup {
namespace {

namespace fs = std::filesystem;

// The built web setup in C:\ZEDEDI\www with its response file; the web root on C:.
class WebSetupTest : public testing::SetupRunTest {
 protected:
  void Arrange(bool withProgram, bool withAnswers = true) {
    Start();
    Silent();
    // A run has its message library from start-up, before "www" is made current.
    run_.messageLibrary = LoadLibraryA("D:\\qx7imsg.dll");
    ASSERT_NE(run_.messageLibrary, nullptr);
    fs::create_directories(HostC("ZEDEDI/www"));
    const std::string medium = std::string(std::getenv("QX7_BUILD_DIR")) + "/medium/www/";
    if (withProgram) fs::copy_file(medium + "setup.exe", HostC("ZEDEDI/www/setup.exe"));
    if (withAnswers) fs::copy_file(medium + "setup.iss", HostC("ZEDEDI/www/setup.iss"));
    run_.state.WebRoot = "C:\\qx7www";
    run_.state.WebMacro = "C:\\qx7www\\macro";
    run_.state.WebCgi = "C:\\qx7www\\cgi-bin";
    run_.state.WebDocs = "C:\\qx7www\\html";
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }
  void TearDown() override {
    SetEnvironmentVariableA("QX7TIMEOUT", nullptr);
    SetupRunTest::TearDown();
  }
  // Answers that name no directory: the program ends without a completion file.
  void AnswersWithoutDirectories() {
    std::ofstream(HostC("ZEDEDI/www/setup.iss"), std::ios::binary) << "[InstallShield Silent]\r\nOther=1\r\n";
  }
  void StaleCompletionFile() {
    fs::create_directories(HostC("qx7www"));
    std::ofstream(HostC("qx7www/done.out")) << "rc = NO_ERRORS\r\n";
  }
  static std::string Current() {
    char dir[260] = "";
    GetCurrentDirectoryA(sizeof dir, dir);
    return dir;
  }
};

TEST_F(WebSetupTest, TheWebDirectoriesAreMadeAndTheWaitEndsWithTheCompletionFile) {
  Arrange(true);
  RunWebSetup(run_);
  for (const char* dir : {"qx7www", "qx7www/macro", "qx7www/cgi-bin", "qx7www/html"})
    EXPECT_TRUE(fs::is_directory(HostC(dir))) << dir;
  EXPECT_FALSE(fs::exists(HostC("qx7www/done.out")));
  std::string log = Log();
  EXPECT_NE(log.find("rc = NO_ERRORS"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70076I"), std::string::npos) << log;
  EXPECT_EQ(Current(), "C:\\");
}

// A file left by an earlier run must not end the wait: the program here finds no directory
// in its answers and writes none, so the wait runs to its limit.
TEST_F(WebSetupTest, AStaleCompletionFileIsDeletedBeforeTheStart) {
  Arrange(true, false);
  AnswersWithoutDirectories();
  StaleCompletionFile();
  ASSERT_TRUE(SetEnvironmentVariableA("QX7TIMEOUT", "30"));
  DWORD before = GetTickCount();
  RunWebSetup(run_);
  EXPECT_GE(GetTickCount() - before, 30u);
  EXPECT_FALSE(fs::exists(HostC("qx7www/done.out")));
  std::string log = Log();
  EXPECT_NE(log.find("rc = NO_ERRORS"), std::string::npos) << log;
  EXPECT_NE(log.find("QX70076I"), std::string::npos) << log;
}

struct TimeoutCase {
  const char* name;
  const char* value;  // null: not set
  long polls;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

const TimeoutCase kTimeoutCases[] = {
    {"NotSet", nullptr, 1000000},
    {"Zero", "0", 0},
    {"NotANumber", "soon", 0},
    {"Decimal", "250", 250},
    {"DigitsThenText", "40ms", 40},
};

class WebSetupTimeoutTest : public WebSetupTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(WebSetupTimeoutTest, ReadsTheEnvironmentLikeAtoi) {
  Arrange(false);
  ASSERT_TRUE(SetEnvironmentVariableA("QX7TIMEOUT", GetParam().value));
  EXPECT_EQ(WebSetupTimeout(), GetParam().polls);
}

INSTANTIATE_TEST_SUITE_P(Values, WebSetupTimeoutTest, ::testing::ValuesIn(kTimeoutCases),
                         [](const ::testing::TestParamInfo<TimeoutCase>& row) { return std::string(row.param.name); });

// A variable that cannot be read is no limit of 0, which would end the wait at once and
// leave the web setup running past this setup.
TEST_F(WebSetupTest, ATimeoutThatCannotBeReadIsTheDefault) {
  Arrange(false);
  ASSERT_TRUE(SetEnvironmentVariableA("QX7TIMEOUT", "0"));
  machine::SetFaultPlan({{"GetEnvironmentVariableA", 1, false, ERROR_ACCESS_DENIED, "QX7TIMEOUT"}});
  EXPECT_EQ(WebSetupTimeout(), 1000000);
  machine::SetFaultPlan({});
  EXPECT_EQ(WebSetupTimeout(), 0);
}

// Without the chosen directories in its answers the web setup would make others.
TEST_F(WebSetupTest, AnswersThatCannotBeWrittenStartNothing) {
  Arrange(true);
  const std::string shipped = ReadHost(HostC("ZEDEDI/www/setup.iss"));
  run_.state.WebRoot = "C:\\web";
  machine::SetFaultPlan({{"MoveFileExA", 1, false, ERROR_ACCESS_DENIED, ""}});
  RunWebSetup(run_);
  machine::SetFaultPlan({});
  EXPECT_FALSE(fs::exists(HostC("web")));
  EXPECT_FALSE(fs::exists(HostC("qx7www")));
  EXPECT_EQ(ReadHost(HostC("ZEDEDI/www/setup.iss")), shipped);
  EXPECT_FALSE(fs::exists(HostC("ZEDEDI/www/temp.iss")));
  std::string log = Log();
  EXPECT_NE(log.find("QX70213I The web server directories could not be written into C:\\ZEDEDI\\www\\setup.iss"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("rc = NO_ERRORS"), std::string::npos) << log;
  EXPECT_EQ(Current(), "C:\\");
}

TEST_F(WebSetupTest, ALimitOfZeroPollsReportsTheTimeOutAtOnce) {
  Arrange(true, false);
  AnswersWithoutDirectories();
  ASSERT_TRUE(SetEnvironmentVariableA("QX7TIMEOUT", "0"));
  DWORD before = GetTickCount();
  RunWebSetup(run_);
  EXPECT_LT(GetTickCount() - before, 1000u);  // the default limit would be a million polls
  EXPECT_NE(Log().find("QX70076I"), std::string::npos);
}

// The original count compared the polls made with the limit, so a file found on the last
// allowed poll still read as a time-out.
TEST_F(WebSetupTest, AFileFoundOnTheLastAllowedPollIsNoTimeOut) {
  Arrange(false);
  StaleCompletionFile();
  EXPECT_TRUE(PollForCompletion("C:\\qx7www\\done.out", 1));
  EXPECT_FALSE(PollForCompletion("C:\\qx7www\\none.out", 3));
  EXPECT_FALSE(PollForCompletion("C:\\qx7www\\done.out", 0));
}

TEST_F(WebSetupTest, EachPollSleepsOneMillisecond) {
  Arrange(false);
  DWORD before = GetTickCount();
  EXPECT_FALSE(PollForCompletion("C:\\qx7www\\done.out", 25));
  EXPECT_GE(GetTickCount() - before, 25u);
}

// Nothing could write the completion file: the failure is reported and not waited out.
TEST_F(WebSetupTest, AProgramThatCannotStartIsReportedWithoutTheWait) {
  Arrange(false);
  StaleCompletionFile();
  DWORD before = GetTickCount();
  RunWebSetup(run_);
  EXPECT_LT(GetTickCount() - before, 1000u);
  EXPECT_FALSE(fs::exists(HostC("qx7www/done.out")));
  std::string log = Log();
  EXPECT_NE(log.find("QX70088I The setup of the World Wide Web Connection could not be started (step 1, system "
                     "error 2)."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("rc = NO_ERRORS"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70076I"), std::string::npos) << log;
  EXPECT_EQ(Current(), "C:\\");
}

}  // namespace
}  // namespace qx7::setup
