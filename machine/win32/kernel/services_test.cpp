#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/kernel/system_test_support.h"
#include "win32/base.h"
#include "win32/registry.h"
#include "win32/security.h"
#include "win32/services.h"

namespace qx7::machine {
namespace {

constexpr const char* kZorKey = "SYSTEM\\CurrentControlSet\\Services\\ZorSrv";
constexpr const char* kImagePath = "\"C:\\Program Files\\Zor\\zorsrv.exe\" -service";

class ServiceMachine : public testing::HiveMachineTest {
 protected:
  void BootAs(bool administrator, OsVersion os = OsVersion::kNt40) {
    config_.administrator = administrator;
    config_.os = os;
    BootWithHives();
  }
  SC_HANDLE Manager(DWORD access = SC_MANAGER_ALL_ACCESS) {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, access);
    EXPECT_NE(m, nullptr);
    return m;
  }
  SC_HANDLE CreateZor(SC_HANDLE manager, const char* name = "ZorSrv", const char* display = "Zor Server") {
    return CreateServiceA(manager, name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                          SERVICE_ERROR_NORMAL, kImagePath, nullptr, nullptr, "Tcpip\0+NetGroup\0", nullptr, nullptr);
  }
  static std::vector<std::string> Multi(const std::string& data) {
    std::vector<std::string> out;
    for (size_t i = 0; i < data.size() && data[i];) {
      size_t end = data.find('\0', i);
      out.push_back(data.substr(i, end - i));
      i = end + 1;
    }
    return out;
  }
};

TEST_F(ServiceMachine, CreateWritesTheServiceWhereWindowsKeepsIt) {
  BootAs(true);
  SC_HANDLE m = Manager();
  ClearCallLog();
  SC_HANDLE s = CreateZor(m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reg::GetDword(HKEY_LOCAL_MACHINE, kZorKey, "Type"), SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(reg::GetDword(HKEY_LOCAL_MACHINE, kZorKey, "Start"), SERVICE_AUTO_START);
  EXPECT_EQ(reg::GetDword(HKEY_LOCAL_MACHINE, kZorKey, "ErrorControl"), SERVICE_ERROR_NORMAL);
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, kZorKey, "DisplayName"), "Zor Server");
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, kZorKey, "ObjectName"), "LocalSystem");
  HKEY key = nullptr;
  ASSERT_EQ(reg::OpenKey(HKEY_LOCAL_MACHINE, kZorKey, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(reg::QueryValue(key, "ImagePath", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // The command line is kept as the caller wrote it: the quoted path with blanks round-trips.
  EXPECT_EQ(std::string(data.c_str()), kImagePath);
  ASSERT_EQ(reg::QueryValue(key, "DependOnService", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(Multi(data), std::vector<std::string>{"Tcpip"});
  ASSERT_EQ(reg::QueryValue(key, "DependOnGroup", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(Multi(data), std::vector<std::string>{"NetGroup"});
  reg::CloseKey(key);
  // One logged call, not one per registry value.
  int creates = 0, registryCalls = 0;
  for (const auto& line : CallLogLines()) {
    if (line.rfind("CreateServiceA(", 0) == 0) ++creates;
    if (line.rfind("Reg", 0) == 0) ++registryCalls;
  }
  EXPECT_EQ(creates, 1);
  EXPECT_EQ(registryCalls, 0);
  EXPECT_TRUE(CloseServiceHandle(s));
  EXPECT_FALSE(CloseServiceHandle(s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseServiceHandle(m));
}

TEST_F(ServiceMachine, FaultPlanFailsTheCreateOfOneServiceByItsKey) {
  BootAs(true);
  SC_HANDLE m = Manager();
  SetFaultPlan({FaultRule{"CreateServiceA", 1, false, ERROR_DISK_FULL, "HKLM\\SYSTEM\\*\\Services\\ZorSrv"}});
  ClearCallLog();
  EXPECT_NE(CreateZor(m, "ZorOther", "Zor Other"), nullptr) << "another key does not count";
  EXPECT_EQ(CreateZor(m), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(reg::KeyExists(HKEY_LOCAL_MACHINE, kZorKey));
  auto lines = CallLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("[fault]"), std::string::npos) << lines.back();
  EXPECT_NE(CreateZor(m), nullptr) << "the plan fails the first matching call only";
}

TEST_F(ServiceMachine, ServiceSurvivesTheCommit) {
  BootAs(true);
  SC_HANDLE m = Manager();
  ASSERT_NE(CreateZor(m), nullptr);
  Reboot();
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, kZorKey, "ImagePath"), kImagePath);
}

TEST_F(ServiceMachine, ExistingServiceAndDisplayNameAreRefused) {
  BootAs(true);
  SC_HANDLE m = Manager();
  SC_HANDLE s = CreateZor(m);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CreateZor(m, "ZORSRV", "Other"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(CreateZor(m, "ZorTwo", "zor server"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DUPLICATE_SERVICE_NAME);
  EXPECT_FALSE(reg::KeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZorTwo"));
}

struct BadCreate {
  const char* name;
  bool connectOnly;       // a manager opened without SC_MANAGER_CREATE_SERVICE
  bool badManager;
  const char* service;
  const char* path;
  DWORD type, start, errorControl;
  DWORD error;
};

// Rows in the order Windows checks: handle, access, name, path, type, start type, errors.
const BadCreate kBadCreates[] = {
    {"BadHandle", false, true, "", "", 0x99, 9, 9, ERROR_INVALID_HANDLE},
    {"ManagerWithoutCreateRight", true, false, "", "", 0x99, 9, 9, ERROR_ACCESS_DENIED},
    {"EmptyName", false, false, "", "", 0x99, 9, 9, ERROR_INVALID_NAME},
    {"NameWithBackslash", false, false, "Zor\\Srv", "", 0x99, 9, 9, ERROR_INVALID_NAME},
    {"EmptyPath", false, false, "ZorSrv", "", 0x99, 9, 9, ERROR_INVALID_PARAMETER},
    {"UnknownType", false, false, "ZorSrv", "zor.exe", 0x99, 2, 1, ERROR_INVALID_PARAMETER},
    {"BootStartForAProgram", false, false, "ZorSrv", "zor.exe", SERVICE_WIN32_OWN_PROCESS, SERVICE_BOOT_START, 1,
     ERROR_INVALID_PARAMETER},
    {"UnknownStart", false, false, "ZorSrv", "zor.exe", SERVICE_WIN32_OWN_PROCESS, 7, 1, ERROR_INVALID_PARAMETER},
    {"UnknownErrorControl", false, false, "ZorSrv", "zor.exe", SERVICE_WIN32_OWN_PROCESS, 2, 7, ERROR_INVALID_PARAMETER},
};

class CreateArguments : public ServiceMachine, public ::testing::WithParamInterface<BadCreate> {};

TEST_P(CreateArguments, AreCheckedInWindowsOrder) {
  const BadCreate& c = GetParam();
  BootAs(true);
  SC_HANDLE m = c.badManager ? reinterpret_cast<SC_HANDLE>(0x7770) : Manager(c.connectOnly ? SC_MANAGER_CONNECT : SC_MANAGER_ALL_ACCESS);
  EXPECT_EQ(CreateServiceA(m, c.service, nullptr, SERVICE_ALL_ACCESS, c.type, c.start, c.errorControl, c.path, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_FALSE(reg::KeyExists(HKEY_LOCAL_MACHINE, kZorKey));
}

INSTANTIATE_TEST_SUITE_P(Rows, CreateArguments, ::testing::ValuesIn(kBadCreates),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ServiceMachine, NonAdministratorMayConnectButNotCreate) {
  BootAs(false);
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE m = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_CONNECT);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(CreateZor(m), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseServiceHandle(m);
}

TEST_F(ServiceMachine, ManagerArgumentsAreChecked) {
  BootAs(true);
  EXPECT_EQ(OpenSCManagerA("\\\\ELSEWHERE", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(OpenSCManagerA(nullptr, "ServicesFailed", SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DATABASE_DOES_NOT_EXIST);
}

TEST_F(ServiceMachine, Windows95HasNoServiceManager) {
  BootAs(true, OsVersion::kWin95);
  EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

TEST_F(ServiceMachine, OpenAndDeleteAService) {
  BootAs(true);
  SC_HANDLE m = Manager();
  EXPECT_EQ(OpenServiceA(m, "ZorSrv", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  CloseServiceHandle(CreateZor(m));
  SC_HANDLE query = OpenServiceA(m, "zorsrv", SERVICE_QUERY_CONFIG);
  ASSERT_NE(query, nullptr);
  EXPECT_FALSE(DeleteService(query));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SC_HANDLE s = OpenServiceA(m, "ZorSrv", DELETE_ACCESS);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(DeleteService(s));
  EXPECT_FALSE(reg::KeyExists(HKEY_LOCAL_MACHINE, kZorKey));
  EXPECT_FALSE(DeleteService(s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  for (SC_HANDLE h : {query, s, m}) EXPECT_TRUE(CloseServiceHandle(h));
}

TEST_F(ServiceMachine, DriverKeepsItsGroupAndTag) {
  BootAs(true);
  SC_HANDLE m = Manager();
  DWORD tag = 0;
  SC_HANDLE s = CreateServiceA(m, "ZorFlt", nullptr, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START,
                               SERVICE_ERROR_IGNORE, "System32\\drivers\\zorflt.sys", "Filter", &tag, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_GT(tag, 0u);
  const char* key = "SYSTEM\\CurrentControlSet\\Services\\ZorFlt";
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, key, "Group"), "Filter");
  EXPECT_EQ(reg::GetDword(HKEY_LOCAL_MACHINE, key, "Tag"), tag);
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, key, "DisplayName"), "ZorFlt");
  EXPECT_FALSE(reg::GetString(HKEY_LOCAL_MACHINE, key, "ObjectName").has_value()) << "a driver runs as no account";
  CloseServiceHandle(s);
}

}  // namespace
}  // namespace qx7::machine
