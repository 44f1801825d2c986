#include "win32/registry/hive_store.h"
#include "win32/registry/registry_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::reg {
namespace {

// A bare image with three empty hives, as the image creator starts them.
class RegistryInternal : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) CreateEmptyHive(HiveHostPath(h), "ROOT");
  }
  void Reboot() {
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
};

TEST_F(RegistryInternal, HivesLiveWhereTheSystemKeepsThem) {
  EXPECT_EQ(HiveWinPath(Hive::kSoftware), "C:\\WINNT\\system32\\config\\SOFTWARE");
  EXPECT_EQ(HiveWinPath(Hive::kSystem), "C:\\WINNT\\system32\\config\\SYSTEM");
  EXPECT_EQ(HiveWinPath(Hive::kUser), "C:\\WINNT\\Profiles\\Administrator\\NTUSER.DAT");
  EXPECT_EQ(HiveHostPath(Hive::kSoftware), HostC("WINNT/system32/config/SOFTWARE"));
}

TEST_F(RegistryInternal, ValuesSurviveCommitAndReboot) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Setup", "Path", "C:\\ZOR"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, "Software\\Zor", "Runs", 7), ERROR_SUCCESS);
  ASSERT_EQ(SetMultiString(HKEY_LOCAL_MACHINE, "SYSTEM\\List", "Items", {"a", "b"}), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classed", "REG_SZ"), ERROR_SUCCESS);
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "software\\ZOR\\setup", "PATH"), "C:\\ZOR");
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Zor", "Runs"), 7u);
  HKEY k = nullptr;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classed", KEY_READ, &k), ERROR_SUCCESS);
  KeyInfo info;
  ASSERT_EQ(QueryInfoKey(k, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.keyClass, "REG_SZ");
  EXPECT_EQ(KeyPathOf(k), "HKLM\\SOFTWARE\\Classed");
  CloseKey(k);
  HKEY list = nullptr;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SYSTEM\\list", KEY_READ, &list), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(QueryValue(list, "items", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(data, std::string("a\0b\0\0", 5));
  CloseKey(list);
  // Incremental commits (values of the classed key, a new sibling) keep the class.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classed", "V", "1"), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classed2"), ERROR_SUCCESS);
  Reboot();
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classed", KEY_READ, &k), ERROR_SUCCESS);
  ASSERT_EQ(QueryInfoKey(k, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.keyClass, "REG_SZ");
  EXPECT_EQ(info.values, 1u);
  CloseKey(k);
}

TEST_F(RegistryInternal, MissingHiveGivesFileNotFound) {
  Host().unlink(HiveHostPath(Hive::kUser).c_str());
  Reboot();
  HKEY k = nullptr;
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software", KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "Software", "x", "y"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(GetString(HKEY_CURRENT_USER, "Software", "x").has_value());
  char buf[8];
  LONG size = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CURRENT_USER, nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, static_cast<LONG>(sizeof buf));
}

}  // namespace
}  // namespace qx7::machine::reg

namespace qx7::machine::reg {
namespace {

// Runs a command and returns its standard output; status receives the exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

// Debian's own hive readers must accept what every write path produces: the whole-file
// writer (classes), hivex's incremental commits, deletions and compaction.
TEST_F(RegistryInternal, DebianHiveToolsReadCommittedHives) {
  if (!HaveTool("hivexml") || !HaveTool("hivexregedit")) GTEST_SKIP() << "hivexml or hivexregedit not installed";
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classed", "REG_SZ"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Name", "Zor Server"), ERROR_SUCCESS);
  Machine::Commit();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\K" + std::to_string(i), "V", std::string(3000, 'x')),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Count", static_cast<DWORD>(i)), ERROR_SUCCESS);
    if (i % 3 == 0) {
      ASSERT_EQ(DeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\K" + std::to_string(i / 2)), ERROR_SUCCESS);
    }
    Machine::Commit();
  }
  // Written whole once more, with bins of more than one page.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classed2", "REG_SZ"), ERROR_SUCCESS);
  Machine::Commit();
  std::string hive = HiveHostPath(Hive::kSoftware);
  int status = 0;
  std::string xml = RunCommand("hivexml '" + hive + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << xml;
  EXPECT_NE(xml.find("Zor Server"), std::string::npos);
  std::string reg = RunCommand("hivexregedit --export '" + hive + "' '\\' 2>&1", &status);
  EXPECT_EQ(status, 0) << reg;
  EXPECT_NE(reg.find("\"Count\"=dword:00000013"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\\Zor\\K19]"), std::string::npos) << reg;
}

}  // namespace
}  // namespace qx7::machine::reg

namespace qx7::machine::reg {
namespace {

struct HivePathCase {
  const char* name;
  OsVersion os;
  const char* softwareOverride;
  const char* software;
  const char* system;
  const char* user;
};

class HivePaths : public testing::BareMachineTest, public ::testing::WithParamInterface<HivePathCase> {};

TEST_P(HivePaths, FollowTheSystemOrMachineIni) {
  const HivePathCase& c = GetParam();
  config_.os = c.os;
  config_.userName = "Ann";
  config_.softwareHive = c.softwareOverride;
  BootMachine();
  EXPECT_EQ(HiveWinPath(Hive::kSoftware), c.software);
  EXPECT_EQ(HiveWinPath(Hive::kSystem), c.system);
  EXPECT_EQ(HiveWinPath(Hive::kUser), c.user);
  CreateEmptyHive(HiveHostPath(Hive::kSoftware), "SOFTWARE");
  EXPECT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A", "b"), ERROR_SUCCESS);
  Machine::Commit();
  auto tree = LoadRegfFile(HiveHostPath(Hive::kSoftware), "SOFTWARE");
  ASSERT_NE(tree->Child("Zor"), nullptr);
  EXPECT_NE(tree->Child("Zor")->Value("A"), nullptr);
}

const HivePathCase kHivePaths[] = {
    {"Nt40", OsVersion::kNt40, "", "C:\\WINNT\\system32\\config\\SOFTWARE", "C:\\WINNT\\system32\\config\\SYSTEM",
     "C:\\WINNT\\Profiles\\Ann\\NTUSER.DAT"},
    {"Nt351", OsVersion::kNt351, "", "C:\\WINNT\\system32\\config\\SOFTWARE", "C:\\WINNT\\system32\\config\\SYSTEM",
     "C:\\WINNT\\Profiles\\Ann\\NTUSER.DAT"},
    {"Win95", OsVersion::kWin95, "", "C:\\WINDOWS\\SYSTEM\\config\\SOFTWARE", "C:\\WINDOWS\\SYSTEM\\config\\SYSTEM",
     "C:\\WINDOWS\\Profiles\\Ann\\USER.DAT"},
    {"FromMachineIni", OsVersion::kNt40, "C:\\HIVES\\SOFT.HIV", "C:\\HIVES\\SOFT.HIV",
     "C:\\WINNT\\system32\\config\\SYSTEM", "C:\\WINNT\\Profiles\\Ann\\NTUSER.DAT"},
};

INSTANTIATE_TEST_SUITE_P(Systems, HivePaths, ::testing::ValuesIn(kHivePaths),
                         [](const auto& row) { return std::string(row.param.name); });

// A hive that another program spoiled after boot: the calls report the corrupt registry,
// the internal functions say which file, and nothing writes over it.
TEST_F(RegistryInternal, HiveSpoiledAfterBootIsReportedAndLeftAlone) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A", "b"), ERROR_SUCCESS);
  Machine::Commit();
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending", "1"), ERROR_SUCCESS);
  std::string junk(9000, 'j');
  WriteHostFileAtomic(HiveHostPath(Hive::kSoftware), junk);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
  try {
    OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ, &k);
    ADD_FAILURE() << "no error for a spoiled hive";
  } catch (const MachineError& e) {
    EXPECT_NE(std::string(e.what()).find("C:\\WINNT\\system32\\config\\SOFTWARE"), std::string::npos) << e.what();
  }
  EXPECT_THROW(Machine::Commit(), MachineError);
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(HiveHostPath(Hive::kSoftware), bytes));
  EXPECT_EQ(bytes, junk);
  // The other hives still work.
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Zor", "A", "b"), ERROR_SUCCESS);
  Host().unlink(HiveHostPath(Hive::kSoftware).c_str());
}

}  // namespace
}  // namespace qx7::machine::reg
