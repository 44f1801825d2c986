#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "image/ini_file.h"
#include "test_machine.h"
#include "win32/base.h"
#include "win32/kernel/runtime.h"
#include "win32/security.h"

namespace qx7::machine {
namespace {

HANDLE CurrentProcess() { return INVALID_HANDLE_VALUE; }  // the pseudo handle of GetCurrentProcess

class SecurityMachine : public testing::BareMachineTest {
 protected:
  void BootAs(bool administrator, std::vector<std::string> privileges) {
    config_.userName = administrator ? "Administrator" : "ines";
    config_.administrator = administrator;
    config_.privileges = std::move(privileges);
    BootMachine();
  }
  HANDLE Token(DWORD access = TOKEN_QUERY | TOKEN_ADJUST_PRIVILEGES) {
    HANDLE t = nullptr;
    EXPECT_TRUE(OpenProcessToken(CurrentProcess(), access, &t));
    return t;
  }
  std::string RestartRecord() {
    std::string text;
    ReadHostFile(dir_.path() + "/state/restart.ini", text);
    return text;
  }
};

PSID NtSid(DWORD a, DWORD b = 0, BYTE count = 1) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, count, a, b, 0, 0, 0, 0, 0, 0, &sid));
  return sid;
}

struct GroupsCase {
  const char* name;
  bool administrator;
  DWORD groups;
};

const GroupsCase kGroupsCases[] = {{"Administrator", true, 4}, {"User", false, 3}};

class TokenGroupsOf : public SecurityMachine, public ::testing::WithParamInterface<GroupsCase> {};

TEST_P(TokenGroupsOf, SizeQueryThenGroupsOfTheSession) {
  const GroupsCase& c = GetParam();
  BootAs(c.administrator, {"SeShutdownPrivilege"});
  HANDLE token = Token();
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(TOKEN_GROUPS));
  std::vector<BYTE> buf(needed);
  DWORD again = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buf.data(), needed - 1, &again));
  EXPECT_EQ(again, needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), needed, &again));
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buf.data());
  ASSERT_EQ(groups->GroupCount, c.groups);

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  PSID admins = NtSid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);
  PSID users = NtSid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 2);
  PSID interactive = NtSid(SECURITY_INTERACTIVE_RID);
  auto has = [&](PSID sid) {
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      const BYTE* p = static_cast<const BYTE*>(groups->Groups[i].Sid);
      EXPECT_GE(p, buf.data());
      EXPECT_LT(p, buf.data() + buf.size()) << "the SIDs live in the caller's buffer";
      if (EqualSid(groups->Groups[i].Sid, sid)) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(everyone));
  EXPECT_TRUE(has(users));
  EXPECT_TRUE(has(interactive));
  EXPECT_EQ(has(admins), c.administrator);
  for (PSID s : {everyone, admins, users, interactive}) EXPECT_EQ(FreeSid(s), nullptr);
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(token));
}

INSTANTIATE_TEST_SUITE_P(Sessions, TokenGroupsOf, ::testing::ValuesIn(kGroupsCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SecurityMachine, TokenWithoutQueryRightCannotBeRead) {
  BootAs(true, {});
  HANDLE token = Token(TOKEN_ADJUST_PRIVILEGES);
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(needed, 0u);
  EXPECT_FALSE(GetTokenInformation(reinterpret_cast<HANDLE>(0x7770), TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(token);
}

TEST_F(SecurityMachine, TokenUserIsTheBuiltInAdministrator) {
  BootAs(true, {});
  HANDLE token = Token();
  BYTE buf[128];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &n));
  const BYTE* sid = static_cast<const BYTE*>(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
  ASSERT_TRUE(IsValidSid(const_cast<BYTE*>(sid)));
  EXPECT_EQ(sid[1], 5);  // S-1-5-21-a-b-c-500
  DWORD rid;
  std::memcpy(&rid, sid + 8 + 4 * 4, 4);
  EXPECT_EQ(rid, DOMAIN_USER_RID_ADMIN);
  CloseHandle(token);
}

struct PrivilegeCase {
  const char* name;
  DWORD luid;
};

const PrivilegeCase kPrivilegeCases[] = {
    {SE_TAKE_OWNERSHIP_NAME, 9}, {SE_SYSTEMTIME_NAME, 12}, {SE_BACKUP_NAME, 17},
    {SE_RESTORE_NAME, 18},       {SE_SHUTDOWN_NAME, 19},   {"seshutdownprivilege", 19},
    {SE_CHANGE_NOTIFY_NAME, 23}, {SE_DEBUG_NAME, 20},
};

class PrivilegeValue : public SecurityMachine, public ::testing::WithParamInterface<PrivilegeCase> {};

TEST_P(PrivilegeValue, IsWindowsLuid) {
  BootAs(true, {});
  LUID luid{0xFFFF, 7};
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, GetParam().name, &luid));
  EXPECT_EQ(luid.LowPart, GetParam().luid);
  EXPECT_EQ(luid.HighPart, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, PrivilegeValue, ::testing::ValuesIn(kPrivilegeCases));

TEST_F(SecurityMachine, UnknownPrivilegeAndRemoteSystem) {
  BootAs(true, {});
  LUID luid{1, 1};
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeFlyPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
  EXPECT_EQ(luid.LowPart, 1u);
  EXPECT_TRUE(LookupPrivilegeValueA(config_.computerName.c_str(), SE_SHUTDOWN_NAME, &luid));
  EXPECT_FALSE(LookupPrivilegeValueA("\\\\ELSEWHERE", SE_SHUTDOWN_NAME, &luid));
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TOKEN_PRIVILEGES Enable(DWORD luid, bool on = true) {
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Luid = {luid, 0};
  tp.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
  return tp;
}

TEST_F(SecurityMachine, AdjustSucceedsButSaysWhenNotAllWereAssigned) {
  BootAs(false, {"SeShutdownPrivilege"});
  HANDLE token = Token();
  TOKEN_PRIVILEGES backup = Enable(17);
  SetLastError(1234);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &backup, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
  EXPECT_FALSE(IsPrivilegeEnabled(SE_BACKUP_NAME));
  TOKEN_PRIVILEGES shutdown = Enable(19);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &shutdown, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(IsPrivilegeEnabled(SE_SHUTDOWN_NAME));
  CloseHandle(token);
}

TEST_F(SecurityMachine, AdjustReportsThePreviousStateWithItsBufferRule) {
  BootAs(true, {"SeShutdownPrivilege", "SeBackupPrivilege"});
  HANDLE token = Token();
  TOKEN_PRIVILEGES on = Enable(19);
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &on, 4, &previous, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
  EXPECT_FALSE(IsPrivilegeEnabled(SE_SHUTDOWN_NAME)) << "nothing changes when the previous state does not fit";
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof previous, &previous, &length));
  EXPECT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Luid.LowPart, 19u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u) << "it was disabled before";
  // Handing the previous state back undoes the change.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_FALSE(IsPrivilegeEnabled(SE_SHUTDOWN_NAME));
  HANDLE queryOnly = Token(TOKEN_QUERY);
  EXPECT_FALSE(AdjustTokenPrivileges(queryOnly, FALSE, &on, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(queryOnly);
  CloseHandle(token);
}

TEST_F(SecurityMachine, TokenPrivilegesListWhatTheSessionHolds) {
  BootAs(true, {"SeShutdownPrivilege", "SeRestorePrivilege"});
  HANDLE token = Token();
  TOKEN_PRIVILEGES on = Enable(18);
  AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr);
  BYTE buf[256];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buf, sizeof buf, &n));
  auto* tp = reinterpret_cast<TOKEN_PRIVILEGES*>(buf);
  ASSERT_EQ(tp->PrivilegeCount, 2u);
  EXPECT_EQ(tp->Privileges[0].Luid.LowPart, 19u);
  EXPECT_EQ(tp->Privileges[0].Attributes, 0u);
  EXPECT_EQ(tp->Privileges[1].Luid.LowPart, 18u);
  EXPECT_EQ(tp->Privileges[1].Attributes, SE_PRIVILEGE_ENABLED);
  CloseHandle(token);
}

TEST_F(SecurityMachine, UserNameFollowsTheBufferRule) {
  BootAs(false, {});
  char buf[16] = "keep";
  DWORD size = 4;  // "ines" needs 5
  EXPECT_FALSE(GetUserNameA(buf, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(buf, "keep");
  ASSERT_TRUE(GetUserNameA(buf, &size));
  EXPECT_STREQ(buf, "ines");
  EXPECT_EQ(size, 5u);
}

TEST_F(SecurityMachine, RestartNeedsTheShutdownPrivilegeEnabled) {
  BootAs(true, {"SeShutdownPrivilege"});
  EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(RestartRecord(), "") << "a refused request leaves no record";
  HANDLE token = Token();
  TOKEN_PRIVILEGES on = Enable(19);
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, 0, nullptr, nullptr));
  CloseHandle(token);
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0)) << "the machine records the request and goes on";
  IniFile record = IniFile::Parse(RestartRecord(), "restart.ini");
  EXPECT_EQ(record.GetOr("restart", "action", ""), "reboot");
  EXPECT_EQ(record.GetOr("restart", "flags", ""), "0x00000006");
  EXPECT_EQ(record.GetOr("restart", "force", ""), "yes");
  EXPECT_EQ(record.GetOr("restart", "requests", ""), "1");
  EXPECT_FALSE(record.GetOr("restart", "time", "").empty());
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  record = IniFile::Parse(RestartRecord(), "restart.ini");
  EXPECT_EQ(record.GetOr("restart", "action", ""), "logoff");
  EXPECT_EQ(record.GetOr("restart", "requests", ""), "2");
}

TEST_F(SecurityMachine, LogoffNeedsNoPrivilege) {
  BootAs(false, {});
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  EXPECT_NE(RestartRecord().find("action=logoff"), std::string::npos);
}

TEST_F(SecurityMachine, Windows95HasNoTokensAndNoShutdownPrivilege) {
  config_.os = OsVersion::kWin95;
  BootAs(true, {});
  HANDLE token = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(OpenProcessToken(CurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(token, reinterpret_cast<HANDLE>(0x1));
  EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN, 0));
  EXPECT_NE(RestartRecord().find("action=shutdown"), std::string::npos);
}

TEST_F(SecurityMachine, SidsAreCheckedAndCopied) {
  BootAs(true, {});
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  EXPECT_EQ(sid, nullptr);
  PSID admins = NtSid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);
  PSID users = NtSid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 2);
  EXPECT_EQ(GetLengthSid(admins), 16u);
  EXPECT_FALSE(EqualSid(admins, users));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  BYTE copy[16];
  EXPECT_FALSE(CopySid(8, copy, admins));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(CopySid(sizeof copy, copy, admins));
  EXPECT_TRUE(EqualSid(copy, admins));
  BYTE junk[8] = {7, 1};
  EXPECT_FALSE(EqualSid(junk, admins));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  EXPECT_EQ(FreeSid(admins), nullptr);
  EXPECT_EQ(FreeSid(users), nullptr);
}

}  // namespace
}  // namespace qx7::machine
