/*
 * Checks that the process runs as an administrator and that the user name is acceptable, and
 * registers the security service together with its event-log source. The two checks only read
 * system state and answer with codes. Registration creates the service first and the registry key
 * second, and SecurityServiceRegistered looks for the keys of both. Several failure paths depend
 * on the thread's last error, so it is picked up before any handle is closed.
 */
#include "setup/registration/accounts.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "win32/win32.h"
#include "setup/base/path_helpers.h"

namespace qx7::setup {

namespace {

// Room for 19 characters and the terminating null. A name of 9 to 19 characters is read and then
// refused with -1, while a longer one makes GetUserNameA itself fail and yields a system error
// code.
constexpr size_t kUserNameBuffer = 20;
constexpr size_t kUserNameMax = 8;
constexpr const char* kAllowedUserNameCharacters =
    "0123456789#@$ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// install directory + "\bin\" + file, with one backslash before "bin".
std::string BinPath(std::string directory, const char* file) {
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  return directory + "\\bin\\" + file;
}

// A program path with a blank in it is quoted, so the service control manager cannot take
// a leading part of it for the program.
std::string CommandLineOf(const std::string& program) {
  return program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
}

}  // namespace

int CheckAdministrator(const std::function<void()>& onFailedCall) {
  auto failed = [&] {
    // Runs ahead of each CloseHandle below, because closing the token could replace the last error
    // the caller wants to record.
    if (onFailedCall) onFailedCall();
  };
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    failed();
    return 105;
  }
  DWORD needed = 0;
  // The size query is meant to fail: with no buffer, ERROR_INSUFFICIENT_BUFFER is the answer that
  // comes with the needed size. Success or another error gives no usable size and counts as a
  // failed check.
  if (GetTokenInformation(token, TokenGroups, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    failed();
    CloseHandle(token);
    return 105;
  }
  std::vector<unsigned char> buffer(needed);
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed)) {
    failed();
    CloseHandle(token);
    return 105;
  }
  // Authority 5 with the two subauthorities 32 and 544 makes S-1-5-32-544. Comparing SIDs instead
  // of names keeps the check independent of the group's localized name.
  SID_IDENTIFIER_AUTHORITY nt = {{0, 0, 0, 0, 0, 5}};
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins)) {
    failed();
    CloseHandle(token);
    return 110;
  }
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  // Stands when the loop ends without a match, also for a token with no groups.
  int result = 2000;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(admins, groups->Groups[i].Sid)) {
      result = 0;
      break;
    }
    // FALSE with an error is a comparison that failed, not two different groups.
    if (GetLastError() != ERROR_SUCCESS) {
      failed();
      result = 110;
      break;
    }
  }
  FreeSid(admins);
  CloseHandle(token);
  return result;
}

int CheckUserName() {
  char name[kUserNameBuffer] = "";
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return static_cast<int>(GetLastError());
  std::string n = name;
  if (n.size() > kUserNameMax) return -1;
  // Upper case first, so that the prefixes and reserved words below also catch names such as
  // "zorro" and "guests".
  n = UpperAscii(n);
  for (const char* prefix : {"SQL", "ZOR", "SYS"})
    if (n.compare(0, 3, prefix) == 0) return -1;
  // These are refused only as the whole name: "USERS" fails, "USERS1" passes.
  for (const char* reserved : {"ADMINS", "GUESTS", "USERS", "PUBLIC", "LOCAL"})
    if (n == reserved) return -1;
  if (!n.empty() && n[0] >= '0' && n[0] <= '9') return -1;
  // Counts the leading allowed characters and compares them with the length less trailing blanks.
  // "A B" gives 1 against 3 and is refused; an empty name gives 0 against 0 and is refused by the
  // length test.
  size_t allowed = std::strspn(n.c_str(), kAllowedUserNameCharacters);
  size_t length = n.size();
  while (length > 0 && n[length - 1] == ' ') --length;
  return allowed == length && length > 0 ? 0 : -1;
}

std::string FormatSystemError(const char* operation) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0x400, text, sizeof text, nullptr);
  std::string line = std::string(operation) + " : " + text + "\n";
  if (line.size() > 255) line.resize(255);  // a 256-byte line
  return line;
}

bool SecurityServiceRegistered() {
  for (std::string path : {std::string("SYSTEM\\CurrentControlSet\\Services\\") + kSecurityServiceName,
                           std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") +
                               kSecurityServiceName}) {
    HKEY key = nullptr;
    // A key that cannot be opened for whatever reason, not just a missing one, counts as not
    // registered.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
  }
  return true;
}

int RegisterSecurityService(const std::string& displayName, const std::string& installDirectory,
                            std::string& errorLine) {
  std::string program = CommandLineOf(BinPath(installDirectory, "qx7sec.exe"));
  // Stored as a registry value and not run as a command line, so it is not quoted even with a
  // blank in the path.
  std::string messageFile = BinPath(installDirectory, "qx7wint.dll");
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    errorLine = FormatSystemError("OpenSCManager");
    return 2;
  }
  // An existing service of this name makes the call fail, so a repeated registration returns 2
  // before the event-log key is touched. The service starts on demand and, with no account given,
  // runs as LocalSystem.
  SC_HANDLE service = CreateServiceA(manager, kSecurityServiceName, displayName.c_str(), SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!service) {
    // The message is built before the manager is closed, while the last error is still that of
    // CreateServiceA.
    errorLine = FormatSystemError("CreateService");
    CloseServiceHandle(manager);
    return 2;
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  std::string keyPath = std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + kSecurityServiceName;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, keyPath.c_str(), &key) != ERROR_SUCCESS) {
    errorLine = FormatSystemError("RegCreateKey");
    return 1;
  }
  DWORD types = 7;
  int result = 0;
  // The size written includes the terminating null, as a registry string requires. If this value
  // fails, TypesSupported is not attempted.
  if (RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(messageFile.c_str()),
                     static_cast<DWORD>(messageFile.size() + 1)) != ERROR_SUCCESS ||
      RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types) !=
          ERROR_SUCCESS) {
    errorLine = FormatSystemError("RegSetValueEx");
    result = 4;
  }
  RegCloseKey(key);
  return result;
}

}  // namespace qx7::setup
