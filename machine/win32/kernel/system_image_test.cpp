// The system calls over fresh images of each system, as `qx7machine create` makes them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/image_create.h"
#include "test_machine.h"
#include "win32/base.h"
#include "win32/kernel/runtime.h"
#include "win32/security.h"
#include "win32/services.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

struct FreshCase {
  const char* name;
  OsVersion os;
  DWORD major, minor, build, platform;
  const char* csd;
  const char* path;     // the session's PATH
};

const FreshCase kFreshCases[] = {
    {"Nt350", OsVersion::kNt350, 3, 50, 807, VER_PLATFORM_WIN32_NT, "", "C:\\WINNT\\system32;C:\\WINNT"},
    {"Nt351", OsVersion::kNt351, 3, 51, 1057, VER_PLATFORM_WIN32_NT, "", "C:\\WINNT\\system32;C:\\WINNT"},
    {"Nt40", OsVersion::kNt40, 4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 3", "C:\\WINNT\\system32;C:\\WINNT"},
    {"Win95", OsVersion::kWin95, 4, 0, 0x040003B6, VER_PLATFORM_WIN32_WINDOWS, "", "C:\\WINDOWS;C:\\WINDOWS\\COMMAND"},
};

class SystemsOnFreshImages : public ::testing::TestWithParam<FreshCase> {
 protected:
  void SetUp() override {
    CreateOptions options;
    options.os = GetParam().os;
    CreateImage(dir_.path() + "/image", options);
    Machine::Boot(dir_.path() + "/image");
  }
  void TearDown() override { Machine::Shutdown(); }
  testing::TempDir dir_;
};

TEST_P(SystemsOnFreshImages, ReportsItsVersionAndSession) {
  const FreshCase& c = GetParam();
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, c.major);
  EXPECT_EQ(info.dwMinorVersion, c.minor);
  EXPECT_EQ(info.dwBuildNumber, c.build);
  EXPECT_EQ(info.dwPlatformId, c.platform);
  EXPECT_STREQ(info.szCSDVersion, c.csd);
  char buf[512];
  ASSERT_GT(GetEnvironmentVariableA("PATH", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, c.path);
  ASSERT_GT(GetEnvironmentVariableA("windir", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, c.platform == VER_PLATFORM_WIN32_NT ? "C:\\WINNT" : "C:\\WINDOWS");
  ASSERT_GT(GetEnvironmentVariableA("TEMP", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, c.platform == VER_PLATFORM_WIN32_NT ? "C:\\TEMP" : "C:\\WINDOWS\\TEMP");
  DWORD size = sizeof buf;
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_STREQ(buf, "QX7TEST");
}

TEST_P(SystemsOnFreshImages, ServiceManagerExistsOnNtOnly) {
  SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (GetParam().platform != VER_PLATFORM_WIN32_NT) {
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    return;
  }
  ASSERT_NE(m, nullptr);
  // The services a fresh system has are there already.
  for (const auto& name : FreshServiceNames(GetParam().os)) {
    EXPECT_EQ(CreateServiceA(m, name.c_str(), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "x.exe", nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr)
        << name;
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS) << name;
  }
  SC_HANDLE s = CreateServiceA(m, "ZorSrv", "Zor Server", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, "C:\\ZOR\\zorsrv.exe", nullptr, nullptr,
                               nullptr, nullptr, nullptr);
  EXPECT_NE(s, nullptr);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

INSTANTIATE_TEST_SUITE_P(Images, SystemsOnFreshImages, ::testing::ValuesIn(kFreshCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::machine
