// QX7PERFI.EXE /i and /u run as the setup runs them (current directory BIN): the performance
// extension's key, the counter texts of Perflib and their indices, the "Remote Access" subkey
// that /u takes with it, the refusals, and a registration that fails half-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/product_files.h"
#include "product_test_support.h"

namespace qx7::product {
namespace {

using testing::KeyExists;
using testing::RegText;

constexpr const char* kProgram = "C:\\ZEDEDI\\BIN\\QX7PERFI.EXE";
constexpr const char* kBin = "C:\\ZEDEDI\\BIN";
constexpr const char* kService = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance";
const std::string kPerformance = std::string(kService) + "\\Performance";
const std::string kRemoteAccess = kPerformance + "\\Remote Access";
constexpr const char* kPerflib = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
const std::string kTexts = std::string(kPerflib) + "\\009";
constexpr DWORD kCounters = 7;  // the object and its six counters

DWORD ReadDword(const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return 0xDEAD;
  DWORD value = 0xDEAD, size = sizeof value;
  RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  return value;
}

// A REG_MULTI_SZ as its strings; empty when missing.
std::vector<std::string> ReadStrings(const std::string& key, const char* name) {
  HKEY k = nullptr;
  std::vector<std::string> out;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return out;
  std::string data(65536, '\0');
  DWORD size = static_cast<DWORD>(data.size());
  if (RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
    for (size_t at = 0; at < size && data[at];) {
      out.push_back(data.c_str() + at);
      at += out.back().size() + 1;
    }
  }
  RegCloseKey(k);
  return out;
}

void Write(const std::string& key, const char* name, DWORD type, const std::string& data) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

void WriteDword(const std::string& key, const char* name, DWORD value) {
  Write(key, name, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

std::string Multi(const std::vector<std::string>& strings) {
  std::string data;
  for (const auto& s : strings) data += s + '\0';
  return data + '\0';
}

// The counter texts of a system where another product registered indices 1848 to 1851.
const std::vector<std::string> kSystemCounters = {"1", "1847", "2", "System", "1848", "Other Object", "1850",
                                                  "Other Counter"};
const std::vector<std::string> kSystemHelps = {"3", "The system.", "1849", "Another object.", "1851",
                                               "Another counter."};

class CounterRegistration : public testing::ProductImageTest {
 protected:
  void SetUp() override {
    if (!BootWithProgram("bin/product/QX7PERFI.EXE", "ZEDEDI/BIN/QX7PERFI.EXE"))
      GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's programs";
  }

  DWORD Perfi(const std::string& option) { return Run(std::string(kProgram) + " " + option, kBin); }

  void WriteSystemTexts(DWORD lastCounter, DWORD lastHelp) {
    WriteDword(kPerflib, "Last Counter", lastCounter);
    WriteDword(kPerflib, "Last Help", lastHelp);
    Write(kTexts, "Counter", REG_MULTI_SZ, Multi(kSystemCounters));
    Write(kTexts, "Help", REG_MULTI_SZ, Multi(kSystemHelps));
  }
};

TEST_F(CounterRegistration, InstallWritesThePerformanceExtensionAndItsTexts) {
  WriteSystemTexts(1850, 1851);
  ASSERT_EQ(Perfi("/i"), 0u);
  EXPECT_EQ(RegText(kPerformance, "Library"), "C:\\ZEDEDI\\BIN\\qx7perf.dll");
  EXPECT_EQ(RegText(kPerformance, "Open"), "OpenQX7PerformanceData");
  EXPECT_EQ(RegText(kPerformance, "Collect"), "CollectQX7PerformanceData");
  EXPECT_EQ(RegText(kPerformance, "Close"), "CloseQX7PerformanceData");
  EXPECT_EQ(ReadDword(kPerformance, "First Counter"), 1852u);
  EXPECT_EQ(ReadDword(kPerformance, "Last Counter"), 1852u + 2 * (kCounters - 1));
  EXPECT_EQ(ReadDword(kPerformance, "First Help"), 1853u);
  EXPECT_EQ(ReadDword(kPerformance, "Last Help"), 1853u + 2 * (kCounters - 1));
  EXPECT_EQ(ReadDword(kPerflib, "Last Counter"), 1852u + 2 * (kCounters - 1));
  EXPECT_EQ(ReadDword(kPerflib, "Last Help"), 1853u + 2 * (kCounters - 1));
  std::vector<std::string> counters = ReadStrings(kTexts, "Counter");
  ASSERT_EQ(counters.size(), kSystemCounters.size() + 2 * kCounters);
  EXPECT_TRUE(std::equal(kSystemCounters.begin(), kSystemCounters.end(), counters.begin()));
  EXPECT_EQ(counters[kSystemCounters.size()], "1852");
  EXPECT_EQ(counters[kSystemCounters.size() + 1], "QX7 Database Manager");
  std::vector<std::string> helps = ReadStrings(kTexts, "Help");
  ASSERT_EQ(helps.size(), kSystemHelps.size() + 2 * kCounters);
  EXPECT_EQ(helps[kSystemHelps.size()], "1853");
}

TEST_F(CounterRegistration, InstallOnASystemWithoutCounterTextsStartsAfterPerflibsOwnIndices) {
  ASSERT_EQ(Perfi("/I"), 0u);
  EXPECT_EQ(ReadDword(kPerformance, "First Counter"), 2u);
  EXPECT_EQ(ReadDword(kPerformance, "First Help"), 3u);
  EXPECT_EQ(ReadDword(kPerflib, "Last Counter"), 2u + 2 * (kCounters - 1));
  EXPECT_EQ(ReadStrings(kTexts, "Counter").size(), 2 * kCounters);
}

TEST_F(CounterRegistration, UninstallRemovesTheKeyWithRemoteAccessAndGivesTheIndicesBack) {
  WriteSystemTexts(1850, 1851);
  ASSERT_EQ(Perfi("/i"), 0u);
  // The account the setup keeps across a reregistration.
  Write(kRemoteAccess, "UserId", REG_SZ, std::string("QX7ADMIN") + '\0');
  Write(kRemoteAccess, "Password", REG_BINARY, "secret");
  ASSERT_EQ(Perfi("/u"), 0u);
  EXPECT_FALSE(KeyExists(kRemoteAccess));
  EXPECT_FALSE(KeyExists(kPerformance));
  EXPECT_TRUE(KeyExists(kService)) << "only the Performance key goes";
  EXPECT_EQ(ReadStrings(kTexts, "Counter"), kSystemCounters);
  EXPECT_EQ(ReadStrings(kTexts, "Help"), kSystemHelps);
  EXPECT_EQ(ReadDword(kPerflib, "Last Counter"), 1850u);
  EXPECT_EQ(ReadDword(kPerflib, "Last Help"), 1851u);
}

TEST_F(CounterRegistration, UninstallLeavesTheLastIndicesOfAProductRegisteredAfterUs) {
  ASSERT_EQ(Perfi("/i"), 0u);
  const DWORD ours = ReadDword(kPerflib, "Last Counter");
  WriteDword(kPerflib, "Last Counter", ours + 2);
  WriteDword(kPerflib, "Last Help", ours + 3);
  std::vector<std::string> counters = ReadStrings(kTexts, "Counter");
  counters.push_back(std::to_string(ours + 2));
  counters.push_back("Later Object");
  Write(kTexts, "Counter", REG_MULTI_SZ, Multi(counters));
  ASSERT_EQ(Perfi("/u"), 0u);
  EXPECT_EQ(ReadDword(kPerflib, "Last Counter"), ours + 2);
  EXPECT_EQ(ReadStrings(kTexts, "Counter"), (std::vector<std::string>{std::to_string(ours + 2), "Later Object"}));
}

TEST_F(CounterRegistration, ASecondInstallIsRefusedAndChangesNothing) {
  ASSERT_EQ(Perfi("/i"), 0u);
  std::vector<std::string> counters = ReadStrings(kTexts, "Counter");
  EXPECT_EQ(Perfi("/i"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadStrings(kTexts, "Counter"), counters);
  EXPECT_EQ(ReadDword(kPerformance, "First Counter"), 2u);
}

TEST_F(CounterRegistration, UninstallWithNothingRegisteredSucceeds) {
  EXPECT_EQ(Perfi("/u"), 0u);
  EXPECT_FALSE(KeyExists(kPerformance));
}

TEST_F(CounterRegistration, UninstallThenInstallAsTheSetupDoesGivesTheSameIndices) {
  WriteSystemTexts(1850, 1851);
  ASSERT_EQ(Perfi("/i"), 0u);
  ASSERT_EQ(Perfi("/u"), 0u);
  ASSERT_EQ(Perfi("/i"), 0u);
  EXPECT_EQ(ReadDword(kPerformance, "First Counter"), 1852u);
  EXPECT_EQ(ReadStrings(kTexts, "Counter").size(), kSystemCounters.size() + 2 * kCounters);
}

struct OptionCase {
  const char* name;
  const char* arguments;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kBadOptions[] = {
    {"None", ""},
    {"Unknown", "/x"},
    {"Both", "/i /u"},
    {"WithoutSlash", "i"},
};

class CounterOptions : public CounterRegistration, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CounterOptions, AreRefusedWithInvalidParameter) {
  EXPECT_EQ(Run(std::string(kProgram) + (*GetParam().arguments ? " " : "") + GetParam().arguments, kBin),
            ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(KeyExists(kPerformance));
}

INSTANTIATE_TEST_SUITE_P(Refused, CounterOptions, ::testing::ValuesIn(kBadOptions),
                         [](const auto& row) { return std::string(row.param.name); });

// A registration stopped by a failing registry call puts Perflib back as it was and leaves no
// Performance key.
struct FailureCase {
  const char* name;
  const char* rule;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"ExtensionValues", "RegSetValueExA#3=5@HKLM\\SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance\\Performance"},
    {"HelpTexts", "RegSetValueExA#2=1016@HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009"},
    {"LastIndices", "RegSetValueExA#1=5@HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib"},
};

class CounterFailure : public CounterRegistration, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CounterFailure, TakesBackWhatItWrote) {
  WriteSystemTexts(1850, 1851);
  auto rule = machine::ParseFaultRule(GetParam().rule);
  ASSERT_TRUE(rule.has_value());
  ConfigureChildren([&](machine::MachineConfig& config) { config.faults.push_back(*rule); });
  EXPECT_EQ(Perfi("/i"), rule->error);
  EXPECT_FALSE(KeyExists(kPerformance));
  EXPECT_FALSE(KeyExists(kService));
  EXPECT_EQ(ReadStrings(kTexts, "Counter"), kSystemCounters);
  EXPECT_EQ(ReadStrings(kTexts, "Help"), kSystemHelps);
  EXPECT_EQ(ReadDword(kPerflib, "Last Counter"), 1850u);
  EXPECT_EQ(ReadDword(kPerflib, "Last Help"), 1851u);
}

INSTANTIATE_TEST_SUITE_P(Steps, CounterFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CounterRegistration, AFailureOnASystemWithoutCounterTextsLeavesNoneBehind) {
  auto rule = machine::ParseFaultRule("RegSetValueExA#1=5@HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib");
  ASSERT_TRUE(rule.has_value());
  ConfigureChildren([&](machine::MachineConfig& config) { config.faults.push_back(*rule); });
  EXPECT_EQ(Perfi("/i"), ERROR_ACCESS_DENIED);
  for (const auto& [key, name] : {std::pair{std::string(kPerflib), "Last Counter"}, std::pair{std::string(kPerflib), "Last Help"},
                                  std::pair{kTexts, "Counter"}, std::pair{kTexts, "Help"}}) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(k, name, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND) << name;
    RegCloseKey(k);
  }
}

class CountersOnWindows95 : public testing::ProductImageTest {
 protected:
  void SetUp() override {
    options_.os = machine::OsVersion::kWin95;
    if (!BootWithProgram("bin/product/QX7PERFI.EXE", "ZEDEDI/BIN/QX7PERFI.EXE"))
      GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's programs";
  }
};

TEST_F(CountersOnWindows95, AreNotSupported) {
  EXPECT_EQ(Run(std::string(kProgram) + " /i", kBin), ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(KeyExists(kPerformance));
}

}  // namespace
}  // namespace qx7::product
