#include "toolkit/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_machine.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace {

class LogFileTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    config_.fastClock = true;
    // A set start time lets the first test compare the header's date and time literally.
    config_.clockStart = "1997-06-02 09:00:00";
    BootMachine();
  }
  std::string Read(const std::string& relative) {
    // Binary mode keeps CR LF as written, so the line ends can be compared on a host that would
    // translate them.
    std::ifstream in(HostC(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(LogFileTest, HeaderThenOneLinePerText) {
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  EXPECT_TRUE(FWriteToLogFile("first", 1));
  EXPECT_TRUE(FWriteToLogFile("QX70004I a message text\r\n", 1));  // keeps its own line end
  EXPECT_TRUE(FCloseLogFile());
  EXPECT_EQ(Read("QX7.LOG"),
            "===== QX7 setup log opened 1997-06-02 09:00:00 =====\r\nfirst\r\nQX70004I a message text\r\n");
}

// A clock that cannot be read gives no made-up time in the header.
TEST_F(LogFileTest, HeaderWithoutAClockSaysSo) {
  qx7::machine::SetFaultPlan({qx7::machine::FaultRule{"GetLocalTime", 1, true, ERROR_NOACCESS, ""}});
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  qx7::machine::SetFaultPlan({});
  EXPECT_TRUE(FCloseLogFile());
  EXPECT_EQ(Read("QX7.LOG"), "===== QX7 setup log opened (the clock could not be read) =====\r\n");
}

TEST_F(LogFileTest, AppendKeepsWhatWasThereAndReplaceDoesNot) {
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  FWriteToLogFile("run one", 1);
  FCloseLogFile();
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  FWriteToLogFile("run two", 1);
  FCloseLogFile();
  std::string text = Read("QX7.LOG");
  EXPECT_NE(text.find("run one"), std::string::npos);
  EXPECT_NE(text.find("run two"), std::string::npos);
  // Append 0 empties the file on opening, so the text of both earlier runs is gone and a new
  // header takes its place.
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 0));
  FCloseLogFile();
  EXPECT_EQ(Read("QX7.LOG").find("run one"), std::string::npos);
}

TEST_F(LogFileTest, WritingWithoutALogOrToAMissingFolderFails) {
  EXPECT_FALSE(FWriteToLogFile("nowhere", 1));
  // CreateFileA makes a missing file but not its missing folders.
  EXPECT_FALSE(FOpenLogFile("C:\\NO\\SUCH\\QX7.LOG", 1));
  EXPECT_TRUE(FCloseLogFile());  // nothing open: still fine
}

// A toolkit call that fails names itself and the call inside it that failed with the same
// error (not an earlier call that failed before it), and the next call that succeeds leaves
// nothing failed.
TEST_F(LogFileTest, LastFailedCallIsTheOutermostWithItsInnerCause) {
  qx7::machine::SetFaultPlan({{"WriteFile", 1, false, 112, ""}});
  GetFileAttributesA("C:\\MISSING");
  EXPECT_FALSE(FOpenLogFile("C:\\QX7.LOG", 1));
  qx7::machine::FailedCall f = qx7::machine::LastFailedCall();
  EXPECT_EQ(f.call.rfind("FOpenLogFile(path=\"C:\\\\QX7.LOG\", append=\"1\") = 0 error=112", 0), 0u) << f.call;
  EXPECT_EQ(f.cause.rfind("WriteFile(", 0), 0u) << f.cause;
  EXPECT_NE(f.cause.find("error=112 [fault]"), std::string::npos) << f.cause;

  EXPECT_FALSE(FOpenLogFile("C:\\NO\\SUCH\\QX7.LOG", 1));
  f = qx7::machine::LastFailedCall();
  EXPECT_EQ(f.call.rfind("FOpenLogFile(", 0), 0u) << f.call;
  EXPECT_EQ(f.cause.rfind("CreateFileA(", 0), 0u) << f.cause;

  EXPECT_TRUE(FCloseLogFile());
  f = qx7::machine::LastFailedCall();
  EXPECT_EQ(f.call, "");
  EXPECT_EQ(f.cause, "");
}

}  // namespace
