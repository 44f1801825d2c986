/*
 * Fills the registry hives with the values of an installed system, boots a machine over them and
 * checks that GetVersionExA and GetVersion report what the hives say. Further tests cover the size
 * rules of GetVersionExA and GetComputerNameA and the reset of the error mode by a reboot. Hive
 * values are written in the callback handed to BootWithHives, and config_ is set before that call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/kernel/system_test_support.h"
#include "win32/base.h"
#include "win32/registry.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

struct VersionCase {
  const char* name;
  OsVersion os;
  const char* version;   // CurrentVersion, or VersionNumber on Windows 95
  const char* build;     // CurrentBuildNumber (NT)
  const char* csd;       // CSDVersion, or SubVersionNumber on Windows 95
  DWORD major, minor, buildNumber, platform;
  // Major in the low byte, minor in the next, build in the high word: 1057 is 0x0421 and 51 is
  // 0x33, giving 0x04213303. On Windows 95 the build 950 is 0x03B6, and the two top bits make it
  // 0xC3B6.
  DWORD getVersion;
};

const VersionCase kVersionCases[] = {
    {"Nt350", OsVersion::kNt350, "3.50", "807", "", 3, 50, 807, VER_PLATFORM_WIN32_NT, 0x03273203},
    {"Nt351", OsVersion::kNt351, "3.51", "1057", "Service Pack 5", 3, 51, 1057, VER_PLATFORM_WIN32_NT, 0x04213303},
    {"Nt40", OsVersion::kNt40, "4.0", "1381", "Service Pack 3", 4, 0, 1381, VER_PLATFORM_WIN32_NT, 0x05650004},
    // Windows 95 reports 4.0 on platform 1 with major and minor in the build's high word.
    {"Win95", OsVersion::kWin95, "4.00.950", nullptr, " A ", 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, 0xC3B60004},
    // The hives decide, not machine.ini: an NT 4.0 session over hives of 3.51 reports 3.51.
    {"HivesOutweighMachineIni", OsVersion::kNt40, "3.51", "1057", "", 3, 51, 1057, VER_PLATFORM_WIN32_NT, 0x04213303},
};

class SystemMachine : public testing::HiveMachineTest {};

class VersionFromHives : public testing::HiveMachineTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionFromHives, ReportsTheInstalledVersion) {
  const VersionCase& c = GetParam();
  config_.os = c.os;
  BootWithHives([&] {
    if (c.os == OsVersion::kWin95) {
      const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
      reg::SetString(HKEY_LOCAL_MACHINE, key, "VersionNumber", c.version);
      reg::SetString(HKEY_LOCAL_MACHINE, key, "SubVersionNumber", c.csd);
    } else {
      const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
      reg::SetString(HKEY_LOCAL_MACHINE, key, "CurrentVersion", c.version);
      reg::SetString(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", c.build);
      // With no service pack the value stays unwritten, so such a row also covers a hive without
      // CSDVersion, for which an empty string is reported.
      if (*c.csd) reg::SetString(HKEY_LOCAL_MACHINE, key, "CSDVersion", c.csd);
    }
  });
  OSVERSIONINFOA info;
  // The filler is not zero, so a field the call left unset, or text it left unterminated, cannot
  // pass by chance.
  std::memset(&info, 0x5A, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, c.major);
  EXPECT_EQ(info.dwMinorVersion, c.minor);
  EXPECT_EQ(info.dwBuildNumber, c.buildNumber);
  EXPECT_EQ(info.dwPlatformId, c.platform);
  EXPECT_STREQ(info.szCSDVersion, c.csd);
  EXPECT_EQ(GetVersion(), c.getVersion);
}

INSTANTIATE_TEST_SUITE_P(Systems, VersionFromHives, ::testing::ValuesIn(kVersionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SystemMachine, VersionSizeMustBeTheStructure) {
  BootWithHives();
  OSVERSIONINFOA info;
  std::memset(&info, 0x5A, sizeof info);
  // Only the exact size is accepted: 20 is the five DWORDs without the text, and the last one is 8
  // bytes too large.
  for (DWORD size : {0u, 20u, static_cast<DWORD>(sizeof info + 8)}) {
    info.dwOSVersionInfoSize = size;
    EXPECT_FALSE(GetVersionExA(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(info.dwMajorVersion, 0x5A5A5A5Au) << "untouched on failure";
  }
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemMachine, ComputerNameFollowsTheBufferRule) {
  config_.computerName = "ZORHOST";
  BootWithHives();
  char buf[16] = "keep";
  // ZORHOST has 7 characters and needs 8 bytes with its terminator, so 7 is refused and comes back
  // as 8. On success size holds the length without the terminator.
  DWORD size = 7;
  EXPECT_FALSE(GetComputerNameA(buf, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 8u);
  EXPECT_STREQ(buf, "keep");
  size = sizeof buf;
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_STREQ(buf, "ZORHOST");
  EXPECT_EQ(size, 7u);
}

TEST_F(SystemMachine, ErrorModeReturnsThePreviousModeAndResetsAtBoot) {
  BootWithHives();
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), 0u);
  EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), SEM_FAILCRITICALERRORS);
  // The mode lives in a process-wide variable that a registered hook clears; otherwise
  // SEM_NOOPENFILEERRORBOX would come back here.
  Reboot();
  EXPECT_EQ(SetErrorMode(0), 0u);
}

}  // namespace
}  // namespace qx7::machine
