/*
 * Runs CreateInstance, ReregisterCounters and MigrateInstance against a recorder program copied to
 * where the product's own programs belong. A test installs the recorder, sets in the registry how
 * it is to behave, calls one of the three functions, then compares what was recorded under
 * kRecorder with what the setup wrote to the log. Failing system calls come from a fault plan,
 * which is set after the test's own preparations so that it strikes only the step under test. The
 * fixture makes the run silent, so failures are looked for in the log.
 */
#include "setup/driver/product_programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "setup/base/setup_test_support.h"
#include "win32/registry/registry_internal.h"

namespace qx7::setup {
namespace {

namespace fs = std::filesystem;

// The final backslash lets a program's file name follow directly, which keeps the orders and
// records of different programs in separate keys.
constexpr const char* kRecorder = "SOFTWARE\\ZOR\\Recorder\\";

class ProductProgramsTest : public testing::DialogScriptTest {
 protected:
  void SetUp() override {
    Start();
    Silent();
    fs::create_directories(HostC("ZEDEDI/BIN"));  // the programs' current directory
  }
  // Installs the recorder as the product program at relative (below C:\ZEDEDI).
  void Install(const std::string& relative, const std::string& under = "ZEDEDI") {
    fs::path to = HostC(under + "/" + relative);
    fs::create_directories(to.parent_path());
    // The copy takes the product program's file name, the same name Recorded and ExitWith use for
    // its key. QX7_BUILD_DIR has to be set in the environment.
    fs::copy_file(std::string(std::getenv("QX7_BUILD_DIR")) + "/bin/product/recorder.exe", to,
                  fs::copy_options::overwrite_existing);
  }
  static std::string Recorded(const char* program, const char* value) {
    return machine::reg::GetString(HKEY_LOCAL_MACHINE, std::string(kRecorder) + program, value).value_or("<none>");
  }
  static void ExitWith(const char* program, DWORD code) {
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, std::string(kRecorder) + program, "Exit", code);
  }
  static void Account(bool withPassword) {
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kCounterAccountKey, "UserId", "PERFUSER");
    // The explicit length keeps the embedded zero: six characters, the zero and four more make 11
    // bytes. The tail reveals later whether the value was written back or merely left alone.
    if (withPassword) machine::reg::SetBinary(HKEY_LOCAL_MACHINE, kCounterAccountKey, "Password", std::string("s3cr3t\0junk", 11));
    // The re-registration drops the account's key.
    machine::reg::SetString(HKEY_LOCAL_MACHINE, std::string(kRecorder) + "QX7PERFI.EXE", "Delete", kCounterAccountKey);
  }
  // Gives the type and the raw bytes, built with the size the registry returns, so that anything
  // behind a zero byte would show too. A missing key and a missing value give different texts.
  static std::string PasswordBytes() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCounterAccountKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
    char data[64] = "";
    DWORD size = sizeof data, type = 0;
    LONG e = RegQueryValueExA(key, "Password", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) return "<none>";
    return std::string(type == REG_BINARY ? "binary:" : "other:") + std::string(data, size);
  }
};

TEST_F(ProductProgramsTest, TheDefaultInstanceIsCreatedInTheInstallDirectory) {
  Install("BIN/QX7ICRT.EXE");
  CreateInstance(run_);
  EXPECT_EQ(Recorded("QX7ICRT.EXE", "CommandLine"), "C:\\ZEDEDI\\BIN\\QX7ICRT.EXE QX7");
  EXPECT_EQ(Recorded("QX7ICRT.EXE", "Directory"), "C:\\ZEDEDI");
  EXPECT_EQ(Recorded("QX7ICRT.EXE", "QX7PATH"), "C:\\ZEDEDI");
  // The log names a message by the low half of its number in hexadecimal: 0x4000004F appears as
  // QX7004FI.
  EXPECT_NE(Log().find("QX7004FI"), std::string::npos) << Log();
}

TEST_F(ProductProgramsTest, AProgramPathWithABlankIsQuoted) {
  run_.state.InstallDirectory = "C:\\QX7 PROD\\";
  Install("BIN/QX7ICRT.EXE", "QX7 PROD");
  CreateInstance(run_);
  EXPECT_EQ(Recorded("QX7ICRT.EXE", "CommandLine"), "\"C:\\QX7 PROD\\BIN\\QX7ICRT.EXE\" QX7");
}

enum class Program { kMissing, kNotRunnable, kExitsNonZero, kExitCodeUnreadable, kNeverWaitedFor };
// The expected code is the system error when the start, the wait or the reading of the exit code
// fails, and the program's own exit code otherwise.
struct StartCase {
  const char* name;
  Program program;
  const char* logged;  // what the failure line says
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// The base is already a test fixture, so the parameter comes in through WithParamInterface instead
// of TestWithParam.
class InstanceFailures : public ProductProgramsTest, public ::testing::WithParamInterface<StartCase> {};

const StartCase kStartCases[] = {
    {"Missing", Program::kMissing, "(code 2)"},
    {"NotRunnable", Program::kNotRunnable, "(code 193)"},  // a file that is no program
    {"ExitsNonZero", Program::kExitsNonZero, "(code 1073741845)"},
    {"ExitCodeUnreadable", Program::kExitCodeUnreadable, "(code 5)"},
    {"NeverWaitedFor", Program::kNeverWaitedFor, "(code 6)"},  // every wait fails
};

TEST_P(InstanceFailures, AreReportedAndTheRunGoesOn) {
  switch (GetParam().program) {
    case Program::kMissing:
      // SetUp has made the BIN directory, so only the file is missing: code 2 (file not found),
      // not 3 (path not found).
      break;
    case Program::kNotRunnable: {
      fs::create_directories(HostC("ZEDEDI/BIN"));
      // The temporary stream closes at the end of this statement, so the bytes are on disk before
      // the program is started.
      std::ofstream(HostC("ZEDEDI/BIN/QX7ICRT.EXE"), std::ios::binary) << "MZ stand-in";
      break;
    }
    case Program::kExitsNonZero:
      Install("BIN/QX7ICRT.EXE");
      // Logged in decimal: 0x40000000 is 1073741824, and 0x15 adds 21.
      ExitWith("QX7ICRT.EXE", 0x40000015);
      break;
    case Program::kExitCodeUnreadable:  // the program has ended; its code cannot be read
      Install("BIN/QX7ICRT.EXE");
      Fail("GetExitCodeProcess", 1, ERROR_ACCESS_DENIED);
      break;
    case Program::kNeverWaitedFor:
      Install("BIN/QX7ICRT.EXE");
      // One failed wait would be made up for by the next, so the fault has to last through all
      // three waits before error 6 is reported.
      machine::SetFaultPlan({{"WaitForSingleObject", 1, true, ERROR_INVALID_HANDLE, ""}});
      break;
  }
  CreateInstance(run_);
  machine::SetFaultPlan({});
  std::string log = Log();
  EXPECT_NE(log.find(std::string("QX7000CI The default instance could not be created ") + GetParam().logged),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("QX7004FI"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, InstanceFailures, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// A failed wait has not seen the program end; the next step must not start beside it, nor
// the program be judged before it is done: the wait is made again.
TEST_F(ProductProgramsTest, AWaitThatFailsOnceIsMadeAgain) {
  Install("BIN/QX7ICRT.EXE");
  // A non-zero code proves that the second wait counted: the log must show this code and not the 6
  // of the failed wait.
  ExitWith("QX7ICRT.EXE", 0x40000015);
  Fail("WaitForSingleObject", 1, ERROR_INVALID_HANDLE);
  CreateInstance(run_);
  machine::SetFaultPlan({});
  std::string log = Log();
  EXPECT_NE(log.find("QX7000CI The default instance could not be created (code 1073741845)"), std::string::npos)
      << log;
}

TEST_F(ProductProgramsTest, TheCounterAccountIsKeptAcrossTheReRegistration) {
  Install("BIN/QX7PERFI.EXE");
  Account(true);
  EXPECT_EQ(ReregisterCounters(run_), 0);
  // History gathers the command lines of successive starts, each closed by a bar, and so proves
  // the order: first /u, then /i.
  EXPECT_EQ(Recorded("QX7PERFI.EXE", "History"),
            "C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /u|C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /i|");
  EXPECT_EQ(Recorded("QX7PERFI.EXE", "Directory"), "C:\\ZEDEDI\\BIN");
  EXPECT_EQ(Recorded("QX7PERFI.EXE", "QX7PATH"), "C:\\ZEDEDI");
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kCounterAccountKey, "UserId").value_or(""), "PERFUSER");
  EXPECT_EQ(PasswordBytes(), "binary:s3cr3t");  // up to its first zero byte
  std::string log = Log();
  EXPECT_NE(log.find("QX7011AI"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST_F(ProductProgramsTest, WithoutAPasswordNothingIsWrittenBack) {
  Install("BIN/QX7PERFI.EXE");
  Account(false);
  EXPECT_EQ(ReregisterCounters(run_), 0);
  EXPECT_EQ(Recorded("QX7PERFI.EXE", "History"),
            "C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /u|C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /i|");
  // The re-registration deleted the key, and a "UserId" alone does not bring it back.
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, kCounterAccountKey));
}

TEST_F(ProductProgramsTest, AnUnregistrationThatCannotStartChangesNothing) {
  Install("BIN/QX7PERFI.EXE");
  Account(true);
  // The first process created is the /u run; the /i run is the second and still starts.
  Fail("CreateProcessA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(ReregisterCounters(run_), 0);
  machine::SetFaultPlan({});
  EXPECT_EQ(Recorded("QX7PERFI.EXE", "History"), "C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /i|");
  std::string log = Log();
  EXPECT_EQ(log.find("QX70119I"), std::string::npos) << log;
  EXPECT_NE(log.find("QX7011AI"), std::string::npos) << log;
  // The tail behind the zero byte is gone, so the account was written back even though the
  // unregistration did not run.
  EXPECT_EQ(PasswordBytes(), "binary:s3cr3t");
}

// The unregistration took the account; a failed registration must not lose it for good.
TEST_F(ProductProgramsTest, AFailedRegistrationIsReportedAndTheAccountStillGoesBack) {
  Install("BIN/QX7PERFI.EXE");
  Account(true);
  ExitWith("QX7PERFI.EXE", 3);
  // A program's failure must still give 0, because SetupDriver returns at once on any other value
  // and skips the registration steps that follow.
  EXPECT_EQ(ReregisterCounters(run_), 0);
  EXPECT_NE(Log().find("QX70119I The performance counters of QX7 could not be registered (code 3)."),
            std::string::npos)
      << Log();
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kCounterAccountKey, "UserId").value_or(""), "PERFUSER");
  EXPECT_EQ(PasswordBytes(), "binary:s3cr3t");
  EXPECT_EQ(Log().find("QX7011AI"), std::string::npos);
}

TEST_F(ProductProgramsTest, ACounterKeyThatCannotBeMadeAgainEndsWithItsCode) {
  Install("BIN/QX7PERFI.EXE");
  Account(true);
  // Set after Account, which creates the same key itself and must not meet the fault.
  Fail("RegCreateKeyExA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReregisterCounters(run_), static_cast<int32_t>(ERROR_ACCESS_DENIED));
  machine::SetFaultPlan({});
  EXPECT_NE(Log().find(std::string("QX70019I The registry operation OPEN on ") + kCounterAccountKey +
                       " failed with code 5."),
            std::string::npos)
      << Log();
}

// The driver calls the migration for a replaced configuration or an added engine edition; an
// engineAdded of 0 covers the first reason, and 1 adds /R.
struct MigrationCase {
  const char* name;
  uint32_t engineAdded;
  const char* line;
};
void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }
const MigrationCase kMigrations[] = {
    {"ConfigurationChanged", 0, "C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE  C:\\ZEDEDI  C:\\ZEDEDI  /Q"},
    {"EngineAdded", 1, "C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE  C:\\ZEDEDI  C:\\ZEDEDI  /Q  /R"},
};
class Migration : public ProductProgramsTest, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(Migration, NamesTheDirectoryTwiceWithDoubleBlanks) {
  Install("INSTALL/QX7MIGWW.EXE");
  run_.state.EngineEditionAdded = GetParam().engineAdded;
  MigrateInstance(run_);
  EXPECT_EQ(Recorded("QX7MIGWW.EXE", "CommandLine"), GetParam().line);
  EXPECT_EQ(Recorded("QX7MIGWW.EXE", "Directory"), "C:\\ZEDEDI\\BIN");
  // CreateInstance and ReregisterCounters do set QX7PATH for their programs.
  EXPECT_EQ(Recorded("QX7MIGWW.EXE", "QX7PATH"), "(unset)");  // the migration is not given it
  EXPECT_NE(Log().find("QX70016I"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(Programs, Migration, ::testing::ValuesIn(kMigrations),
                         [](const ::testing::TestParamInfo<MigrationCase>& p) { return std::string(p.param.name); });

TEST_F(ProductProgramsTest, AMigrationsExitCodeNamesTheMessageToShow) {
  Install("INSTALL/QX7MIGWW.EXE");
  // The exit code selects the text: 0x4000000C is logged as message 000C, with the code in
  // decimal, and takes the place of the general QX70015I.
  ExitWith("QX7MIGWW.EXE", 0x4000000C);  // a message of the library
  MigrateInstance(run_);
  std::string log = Log();
  EXPECT_NE(log.find("QX7000CI The default instance could not be created (code 1073741836)."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("QX70015I"), std::string::npos) << log;
}

TEST_F(ProductProgramsTest, AMigrationsExitCodeThatIsNoMessageIsReportedAsAFailedMigration) {
  Install("INSTALL/QX7MIGWW.EXE");
  // 7 is no message number, so the general migration failure is logged and carries the code.
  ExitWith("QX7MIGWW.EXE", 7);
  MigrateInstance(run_);
  EXPECT_NE(Log().find("QX70015I The existing instances could not be brought to the new level (code 7)."),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace qx7::setup
