/*
 * Checks ReplaceSystemConfiguration and the two rank functions on real files of the machine image.
 * Each class file in CFG holds its own name and QX7SYSTM starts as BEFORE, so reading QX7SYSTM
 * afterwards tells which file was copied, or that none was. Tests mark editions in run_ as
 * installed or selected, run the operation, and compare the file, the two state flags and the log.
 */
#include "setup/registration/system_configuration.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "setup/registration/registration_test_support.h"

namespace qx7::setup {
namespace {

struct ClassCase {
  const char* name;
  std::vector<int> installed;
  std::vector<int> chosen;
  const char* copied;  // the CFG file now in QX7SYSTM; nullptr: QX7SYSTM is left alone
  uint32_t engineAdded;
};
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

// The ServerWhereServerAndRuntimeKitAre row shows that the two results are independent. Installed
// and chosen rank are both 1, and 1 < 1 is false, so nothing is copied; but the Runtime Kit
// follows the server in the edition table and resets the engine mark, so the engine still counts
// as added.
const ClassCase kClasses[] = {
    {"FirstServer", {}, {kServer}, "QX7SYSSV", 1},
    {"FirstMultiUserGateway", {}, {kGatewayMultiUser}, "QX7SYSSV", 1},
    {"FirstSingleUser", {}, {kSingleUser}, "QX7SYSSR", 1},
    {"FirstRuntimeKit", {}, {kRuntimeKit}, "QX7SYSRQ", 0},
    {"FirstSingleUserGateway", {}, {kGatewaySingleUser}, "QX7SYSRQ", 0},
    {"ClientWhereAServerIs", {kServer}, {kDevelopersKit}, nullptr, 0},
    {"ServerWhereOnlyTheRuntimeKitIs", {kRuntimeKit}, {kServer}, "QX7SYSSV", 1},
    {"SingleUserOverItself", {kSingleUser}, {kSingleUser}, nullptr, 0},
    {"ServerWhereServerAndRuntimeKitAre", {kServer, kRuntimeKit}, {kServer}, nullptr, 1},
    {"SingleUserWhereTheDevelopersKitIs", {kDevelopersKit}, {kSingleUser}, "QX7SYSSR", 1},
    {"ServerAndClientTogether", {}, {kServer, kRuntimeKit}, "QX7SYSSV", 1},
    {"WebConnectionAloneOnAFreshMachine", {}, {kWebConnection}, nullptr, 0},
};

class ConfigurationTest : public testing::RegistrationTest {
 protected:
  void SetUp() override {
    Start();
    Silent();
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI\\CFG", nullptr));
    for (const char* f : {"QX7SYSSV", "QX7SYSSR", "QX7SYSRQ"}) Write(std::string("C:\\ZEDEDI\\CFG\\") + f, f);
    Write("C:\\ZEDEDI\\QX7SYSTM", "BEFORE");
  }
  static void Write(const std::string& path, const std::string& text) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD n = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
  }
  static std::string Read(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    // A text that no file here contains, so a missing file fails the comparison instead of passing
    // as an empty one.
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    char buffer[64] = "";
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    // The length comes from the bytes read, not from a terminator. The contents used here have at
    // most eight characters, well within the buffer.
    return std::string(buffer, n);
  }
  void Editions(std::initializer_list<int> installed, std::initializer_list<int> chosen) {
    // Marks are only set, never cleared, so repeated calls add up. The numbers are rows of the
    // edition table.
    for (int r : installed) run_.editions[r].installed = 1;
    for (int r : chosen) run_.editions[r].selected = 1;
  }
};

// Joins the machine fixture with the parameter source, so SetUp lays out fresh files for each
// case.
class EditionClasses : public ConfigurationTest, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(EditionClasses, TheFileOfARaisedClassReplacesTheConfiguration) {
  const ClassCase& c = GetParam();
  // Set by hand because Editions takes initializer lists, to which the vectors of a case do not
  // convert.
  for (int r : c.installed) run_.editions[r].installed = 1;
  for (int r : c.chosen) run_.editions[r].selected = 1;
  run_.state.EngineEditionAdded = 1;  // the driver clears it; the operation decides anew
  ASSERT_EQ(ReplaceSystemConfiguration(run_), 0);
  EXPECT_EQ(Read("C:\\ZEDEDI\\QX7SYSTM"), c.copied ? c.copied : "BEFORE");
  EXPECT_EQ(run_.state.ConfigurationReplaced, c.copied ? 1u : 0u);
  EXPECT_EQ(run_.state.EngineEditionAdded, c.engineAdded);
}

INSTANTIATE_TEST_SUITE_P(Configuration, EditionClasses, ::testing::ValuesIn(kClasses),
                         [](const ::testing::TestParamInfo<ClassCase>& p) { return std::string(p.param.name); });

TEST_F(ConfigurationTest, RanksFollowTheHighestClass) {
  EXPECT_EQ(InstalledEditionRank(run_), 4);
  EXPECT_EQ(ChosenEditionRank(run_), 0);
  // Each side gets a lower class and a higher one: client and single-user installed give 2, client
  // and multi-user gateway chosen give 1.
  Editions({kRuntimeKit, kSingleUser}, {kGatewaySingleUser, kGatewayMultiUser});
  EXPECT_EQ(InstalledEditionRank(run_), 2);
  EXPECT_EQ(ChosenEditionRank(run_), 1);
}

TEST_F(ConfigurationTest, AMissingSourceStopsWith150AndLeavesTheFile) {
  ASSERT_TRUE(DeleteFileA("C:\\ZEDEDI\\CFG\\QX7SYSSV"));
  Editions({}, {kServer});
  // The early return does not touch this flag, so the value set here must still stand afterwards.
  run_.state.EngineEditionAdded = 0;
  EXPECT_EQ(ReplaceSystemConfiguration(run_), kConfigFileMissing);
  EXPECT_EQ(Read("C:\\ZEDEDI\\QX7SYSTM"), "BEFORE");
  EXPECT_EQ(run_.state.EngineEditionAdded, 0u);
  EXPECT_NE(Log().find("QX70014I"), std::string::npos) << Log();
}

TEST_F(ConfigurationTest, AFailedCopyGivesTheSystemErrorAndNamesTheSource) {
  Editions({}, {kSingleUser});
  // The source exists, so the run gets as far as the copy, and the system error comes back instead
  // of 150.
  Fail("CopyFileA", 1, ERROR_DISK_FULL);
  EXPECT_EQ(ReplaceSystemConfiguration(run_), static_cast<int>(ERROR_DISK_FULL));
  machine::SetFaultPlan({});
  EXPECT_EQ(run_.state.ConfigurationReplaced, 0u);
  EXPECT_NE(Log().find("QX70042I The file C:\\ZEDEDI\\CFG\\QX7SYSSR could not be copied."), std::string::npos)
      << Log();
}

TEST_F(ConfigurationTest, ADirectoryWithoutItsBackslashStillFindsTheSource) {
  // The step adds the separator itself, so the source becomes C:\ZEDEDI\CFG\QX7SYSSV. Without it
  // the lookup would end in 150.
  run_.state.InstallDirectory = "C:\\ZEDEDI";
  Editions({}, {kServer});
  EXPECT_EQ(ReplaceSystemConfiguration(run_), 0);
  EXPECT_EQ(run_.state.ConfigurationReplaced, 1u);
}

}  // namespace
}  // namespace qx7::setup
