// The process token, security identifiers, privileges, the user name and ExitWindowsEx,
// all from machine.ini's session (see win32/security.h).
#include "win32/security.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "image/ini_file.h"
#include "image/text_util.h"
#include "win32/kernel/runtime.h"
#include "win32/kernel/system_clock.h"

using namespace qx7::machine;

namespace {

// ApiArg has no constructor for an untyped pointer, so handles and SIDs are logged as the decimal
// value of their address.
unsigned long long Ptr(const void* p) { return reinterpret_cast<unsigned long long>(p); }

// The privileges Windows NT knows, with their locally unique ids (fixed on every NT).
struct PrivilegeName {
  const char* name;
  DWORD luid;
};
// The lookups below return pointers into this table, which stay good for the whole run;
// AdjustTokenPrivileges keeps such pointers in its list of changes.
constexpr PrivilegeName kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},          {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},           {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},       {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},             {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},          {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},          {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14}, {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},     {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},             {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},               {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},   {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},
};

// Case does not matter: "sedebugprivilege" finds the entry with id 20. Null means the name is
// unknown.
const PrivilegeName* PrivilegeByName(std::string_view name) {
  for (const auto& p : kPrivileges)
    if (EqualsNoCase(p.name, name)) return &p;
  return nullptr;
}

const PrivilegeName* PrivilegeByLuid(const LUID& luid) {
  // The ids in the table fit in the low half, so an LUID with a high part can match none of them.
  if (luid.HighPart != 0) return nullptr;
  for (const auto& p : kPrivileges)
    if (p.luid == luid.LowPart) return &p;
  return nullptr;
}

// Holds just the access granted when the token was opened. Which privileges are enabled is kept
// for the whole process in runtime.cpp, so two open tokens show the same state, and a change
// through one is seen through the other.
class TokenObject : public KernelObject {
 public:
  explicit TokenObject(DWORD access) : access_(access) {}
  const char* TypeName() const override { return "Token"; }
  DWORD access() const { return access_; }

 private:
  DWORD access_;
};

// The token and privilege functions fail with ERROR_CALL_NOT_IMPLEMENTED when this is false; the
// SID functions and GetUserNameA work on either system.
bool IsNt() { return IsWindowsNt(Machine::Current().config().os); }

// A SID in its binary form.
std::vector<BYTE> MakeSid(const BYTE (&authority)[6], std::initializer_list<DWORD> subs) {
  // One byte of revision, one with the number of sub-authorities, six of authority, then four per
  // sub-authority. A SID with one sub-authority takes 12 bytes, the user's with five takes 28.
  std::vector<BYTE> sid(8 + 4 * subs.size());
  sid[0] = SID_REVISION;
  sid[1] = static_cast<BYTE>(subs.size());
  std::memcpy(&sid[2], authority, 6);
  size_t i = 8;
  for (DWORD s : subs) {
    std::memcpy(&sid[i], &s, 4);
    i += 4;
  }
  return sid;
}

// The authority is stored with its highest byte first, so the value sits in the last byte: S-1-1
// for the world, S-1-5 for NT.
constexpr BYTE kWorld[6] = {0, 0, 0, 0, 0, 1};
constexpr BYTE kNt[6] = {0, 0, 0, 0, 0, 5};

// The user's SID: a machine domain S-1-5-21-a-b-c derived from the computer name (stable
// for an image), and RID 500 for the built-in Administrator, 1000 for anyone else.
std::vector<BYTE> UserSid() {
  const MachineConfig& cfg = Machine::Current().config();
  // A 32-bit FNV-1a hash of the upper-cased computer name, so that "pc" and "PC" give the same
  // SID. The multiplication is meant to wrap around.
  uint32_t h = 2166136261u;
  for (char c : ToUpperAscii(cfg.computerName)) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  DWORD rid = EqualsNoCase(cfg.userName, "Administrator") ? DOMAIN_USER_RID_ADMIN : 1000;
  // The three machine parts all come from h. Changing a formula here changes the user's SID for
  // existing images, and a SID that a program saved earlier would no longer equal it.
  return MakeSid(kNt, {SECURITY_NT_NON_UNIQUE, h, h * 16777619u + 1, (h >> 7) ^ 0x5A17u, rid});
}

// Everyone, Users and Interactive are in the list for any session; Administrators is added only
// when the config says so, which is what a program searching TokenGroups for that SID finds out.
std::vector<std::vector<BYTE>> SessionGroups() {
  std::vector<std::vector<BYTE>> groups;
  groups.push_back(MakeSid(kWorld, {SECURITY_WORLD_RID}));
  if (Machine::Current().config().administrator)
    groups.push_back(MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}));
  groups.push_back(MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}));
  groups.push_back(MakeSid(kNt, {SECURITY_INTERACTIVE_RID}));
  return groups;
}

// Packs header bytes, then SID_AND_ATTRIBUTES entries, then the SIDs they point to into one
// buffer, as Windows lays out a token's information. The pointers are made for the buffer
// once it is copied to base.
std::vector<BYTE> PackSids(const BYTE* base, std::vector<BYTE> header, const std::vector<std::vector<BYTE>>& sids,
                           DWORD attributes) {
  size_t entriesAt = header.size();
  std::vector<BYTE> out = std::move(header);
  // Room for all entries is made before the first SID is appended, so that out.size() in the loop
  // is the offset at which the next SID will land.
  out.resize(entriesAt + sids.size() * sizeof(SID_AND_ATTRIBUTES));
  for (size_t i = 0; i < sids.size(); ++i) {
    // The address is counted from base and not from out, which moves as it grows and is gone after
    // the call. With no header, one SID and 16-byte entries, the entry points to base + 16, right
    // behind itself.
    SID_AND_ATTRIBUTES e{const_cast<BYTE*>(base) + out.size(), attributes};
    std::memcpy(out.data() + entriesAt + i * sizeof e, &e, sizeof e);
    out.insert(out.end(), sids[i].begin(), sids[i].end());
  }
  return out;
}

// The blocks AllocateAndInitializeSid has given out and FreeSid has not yet taken back. Only a
// pointer found here is passed to free, so a second FreeSid, or one on a SID inside a token
// buffer, fails with an error instead.
struct SidBlocks {
  std::mutex mutex;
  std::set<void*> live;
};

SidBlocks& Sids() {
  static SidBlocks s;
  return s;
}

// Nothing is needed at boot or commit. Shutdown frees the SIDs the program kept, so pointers to
// them are dead once the machine is down.
SubsystemRegistrar g_securityHooks({"security", 40, nullptr, nullptr, [] {
                                      auto& s = Sids();
                                      std::lock_guard lock(s.mutex);
                                      for (void* p : s.live) std::free(p);
                                      s.live.clear();
                                    }});

// Looks at the revision and the count only; a pointer that is not null must lead to readable
// memory.
bool ValidSid(const void* sid) {
  if (!sid) return false;
  const BYTE* b = static_cast<const BYTE*>(sid);
  return b[0] == SID_REVISION && b[1] <= SID_MAX_SUB_AUTHORITIES;
}

// Trusts the count byte, so callers check ValidSid first. A count of 2 gives 16 bytes.
size_t SidLength(const void* sid) { return 8 + 4 * static_cast<const BYTE*>(sid)[1]; }

// Null and empty mean this machine. One leading pair of backslashes is dropped, so \\PC and pc
// both match a computer named PC.
bool IsLocalSystemName(LPCSTR systemName) {
  if (!systemName || !*systemName) return true;
  std::string n = systemName;
  if (n.rfind("\\\\", 0) == 0) n = n.substr(2);
  return EqualsNoCase(n, Machine::Current().config().computerName);
}

// The order of the tests settles combined flags: EWX_SHUTDOWN with EWX_REBOOT is a reboot, and
// EWX_POWEROFF wins over both. EWX_LOGOFF is 0, so it cannot be tested for and is what remains,
// also when only EWX_FORCE is given.
std::string ActionName(UINT flags) {
  if (flags & EWX_POWEROFF) return "poweroff";
  if (flags & EWX_REBOOT) return "reboot";
  if (flags & EWX_SHUTDOWN) return "shutdown";
  return "logoff";
}

std::string TimeText(const SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  return buf;
}

// IMAGE/state/restart.ini: the last request to end the session and how many were made.
void RecordRestartRequest(UINT flags) {
  std::string dir = Machine::Current().imageDir() + "/state";
  std::string path = dir + "/restart.ini";
  IniFile ini;
  std::string old;
  // With no earlier file ini stays empty, and the count below starts from 0.
  if (ReadHostFile(path, old)) {
    try {
      ini = IniFile::Parse(old, path);
    } catch (const std::exception&) {
      ini = IniFile();  // a damaged record is replaced by the new request
    }
  }
  // An entry that does not begin with a number reads as 0, so the count starts again instead of
  // failing the request.
  unsigned count = static_cast<unsigned>(std::strtoul(ini.GetOr("restart", "requests", "0").c_str(), nullptr, 10));
  char hex[16];
  // EWX_REBOOT with EWX_FORCE, 2 and 4, is written as 0x00000006, with action reboot and force
  // yes.
  std::snprintf(hex, sizeof hex, "0x%08X", flags);
  ini.Set("restart", "action", ActionName(flags));
  ini.Set("restart", "flags", hex);
  ini.Set("restart", "force", (flags & EWX_FORCE) ? "yes" : "no");
  ini.Set("restart", "time", TimeText(MillisToSystemTime(MachineLocalMillis())));
  ini.Set("restart", "user", Machine::Current().config().userName);
  ini.Set("restart", "requests", std::to_string(count + 1));
  // The state folder may not exist before the first request. An exception raised here or by the
  // write reaches ExitWindowsEx, which turns it into an error code.
  MakeHostDirs(dir);
  WriteHostFileAtomic(path, ini.Format());
}

}  // namespace

extern "C" {

BOOL WINAPI OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, PHANDLE tokenHandle) {
  ApiCall call("OpenProcessToken", {{"process", Ptr(processHandle)}, {"desiredAccess", desiredAccess}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!IsNt()) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  // INVALID_HANDLE_VALUE has the same value as the pseudo-handle for the current process, so it is
  // accepted without a lookup; any other value must be in the handle table.
  if (processHandle != INVALID_HANDLE_VALUE) {
    auto object = LookupHandleObject(processHandle);
    // The kind of object is told by its TypeName text, so that text and this comparison must
    // change together. The token itself records nothing of the process it was opened for.
    if (!object || std::strcmp(object->TypeName(), "Process") != 0) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  }
  if (!tokenHandle) return call.Fail(FALSE, ERROR_NOACCESS);
  // Generic rights are widened to the token rights they stand for, because later calls test only
  // the specific bits. A request for GENERIC_READ gets TOKEN_READ, which includes the TOKEN_QUERY
  // that GetTokenInformation asks for.
  DWORD access = desiredAccess;
  if (access & 0x10000000u) access |= TOKEN_ALL_ACCESS;            // GENERIC_ALL
  if (access & 0x80000000u) access |= TOKEN_READ;                  // GENERIC_READ
  if (access & 0x40000000u) access |= TOKEN_ADJUST_PRIVILEGES | TOKEN_ADJUST_GROUPS | TOKEN_ADJUST_DEFAULT;
  if (access & 0x20000000u) access |= TOKEN_IMPERSONATE;
  *tokenHandle = InsertHandle(std::make_shared<TokenObject>(access));
  return call.Succeed(TRUE);
}

// Builds the whole answer in data first and only then compares sizes. A caller can therefore ask
// with length 0, read the size from returnLength, and call again with a buffer of that size.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                DWORD infoLength, PDWORD returnLength) {
  ApiCall call("GetTokenInformation", {{"token", Ptr(token)}, {"class", static_cast<int>(infoClass)},
                                       {"length", infoLength}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!IsNt()) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  auto t = LookupHandle<TokenObject>(token);
  if (!t) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(t->access() & TOKEN_QUERY)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  if (!returnLength) return call.Fail(FALSE, ERROR_NOACCESS);

  // SID pointers in the answer are addresses inside the caller's own buffer. If the caller copies
  // the buffer elsewhere, the copy still points into the first one.
  const BYTE* base = static_cast<const BYTE*>(info);
  std::vector<BYTE> data;
  switch (infoClass) {
    case TokenUser:
      data = PackSids(base, {}, {UserSid()}, 0);
      break;
    case TokenGroups: {
      auto sids = SessionGroups();
      // Reaches up to the Groups array, so it includes any padding between the count and the
      // pointer-aligned entries; the vector fills that padding with zeros.
      std::vector<BYTE> header(offsetof(TOKEN_GROUPS, Groups));
      DWORD count = static_cast<DWORD>(sids.size());
      std::memcpy(header.data(), &count, sizeof count);
      data = PackSids(base, std::move(header), sids, SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED);
      break;
    }
    case TokenPrivileges: {
      std::vector<LUID_AND_ATTRIBUTES> entries;
      for (const auto& name : Machine::Current().config().privileges) {
        const PrivilegeName* p = PrivilegeByName(name);
        // A configured name that is not in the table has no LUID to report and is left out, which
        // is why the count below is taken from entries and not from the config.
        if (!p) continue;
        entries.push_back({{p->luid, 0}, IsPrivilegeEnabled(p->name) ? SE_PRIVILEGE_ENABLED : 0u});
      }
      size_t header = offsetof(TOKEN_PRIVILEGES, Privileges);
      data.resize(header + entries.size() * sizeof(LUID_AND_ATTRIBUTES));
      DWORD count = static_cast<DWORD>(entries.size());
      std::memcpy(data.data(), &count, sizeof count);
      if (!entries.empty())
        std::memcpy(data.data() + header, entries.data(), entries.size() * sizeof(LUID_AND_ATTRIBUTES));
      break;
    }
    default:
      // An unsupported class ends here, before returnLength is written.
      return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  }
  // The size needed is reported on failure too: that is how callers size their buffer.
  *returnLength = static_cast<DWORD>(data.size());
  // A null buffer counts as too small whatever length is given.
  if (infoLength < data.size() || !info) return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(info, data.data(), data.size());
  return call.Succeed(TRUE);
}

// Works in three steps: collect the real changes, report the previous state if asked, then apply.
// The return before the last step leaves every privilege as it was.
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                                  PDWORD returnLength) {
  ApiCall call("AdjustTokenPrivileges", {{"token", Ptr(token)}, {"disableAll", disableAll},
                                         {"count", newState ? newState->PrivilegeCount : 0u}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!IsNt()) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  auto t = LookupHandle<TokenObject>(token);
  if (!t) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  // Asking for the previous state reads the token as well, so it needs TOKEN_QUERY on top of the
  // right to adjust.
  if (!(t->access() & TOKEN_ADJUST_PRIVILEGES) || (previousState && !(t->access() & TOKEN_QUERY)))
    return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  if (!disableAll && !newState) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (previousState && !returnLength) return call.Fail(FALSE, ERROR_NOACCESS);

  // Work out the changes first: nothing changes when the previous state does not fit.
  struct Change {
    const PrivilegeName* privilege;
    bool enable;
  };
  std::vector<Change> changes;
  bool notAll = false;
  // newState is ignored here. Only privileges now enabled are listed, so the previous state names
  // just those that were switched off.
  if (disableAll) {
    for (const auto& p : kPrivileges)
      if (IsPrivilegeEnabled(p.name)) changes.push_back({&p, false});
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& e = newState->Privileges[i];
      const PrivilegeName* p = PrivilegeByLuid(e.Luid);
      // An unknown or unheld privilege does not stop the others: it is skipped, the rest are
      // applied, and the call reports ERROR_NOT_ALL_ASSIGNED at the end.
      if (!p || !SessionHoldsPrivilege(p->name)) {
        notAll = true;
        continue;
      }
      bool enable = (e.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      // An entry that already has the wanted state is no change, so it does not appear in the
      // previous state either.
      if (enable != IsPrivilegeEnabled(p->name)) changes.push_back({p, enable});
    }
  }
  if (previousState) {
    DWORD needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
    *returnLength = needed;
    // needed is already stored in returnLength, so the caller can retry with the right size. Even
    // with no changes the buffer must hold the part before the array.
    if (bufferLength < needed) return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      previousState->Privileges[i].Luid = LUID{changes[i].privilege->luid, 0};
      // The old state is the opposite of the change: a privilege about to be enabled is reported
      // with 0. Passing this structure back as newState therefore undoes the call.
      previousState->Privileges[i].Attributes = changes[i].enable ? 0u : SE_PRIVILEGE_ENABLED;
    }
  }
  for (const auto& c : changes) SetPrivilegeEnabled(c.privilege->name, c.enable);
  // The result is TRUE although something was left out, so a caller must look at GetLastError to
  // know; the call log counts the call as failed.
  if (notAll) return call.Fail(TRUE, ERROR_NOT_ALL_ASSIGNED);
  // Succeed leaves the last error alone. Without this line an old ERROR_NOT_ALL_ASSIGNED could
  // still be standing and make a full success look partial.
  SetLastErrorValue(ERROR_SUCCESS);
  return call.Succeed(TRUE);
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
  // A null systemName is logged as empty text, since both mean this machine; a null name shows as
  // (null).
  ApiCall call("LookupPrivilegeValueA", {{"systemName", systemName ? systemName : ""}, {"name", name}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!IsNt()) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  if (!IsLocalSystemName(systemName)) return call.Fail(FALSE, RPC_S_SERVER_UNAVAILABLE);
  if (!name || !luid) return call.Fail(FALSE, ERROR_NOACCESS);
  const PrivilegeName* p = PrivilegeByName(name);
  if (!p) return call.Fail(FALSE, ERROR_NO_SUCH_PRIVILEGE);
  *luid = LUID{p->luid, 0};
  return call.Succeed(TRUE);
}

BOOL WINAPI LookupPrivilegeNameA(LPCSTR systemName, PLUID luid, LPSTR name, LPDWORD size) {
  ApiCall call("LookupPrivilegeNameA", {{"systemName", systemName ? systemName : ""}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!IsNt()) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  if (!IsLocalSystemName(systemName)) return call.Fail(FALSE, RPC_S_SERVER_UNAVAILABLE);
  if (!luid || !size) return call.Fail(FALSE, ERROR_NOACCESS);
  const PrivilegeName* p = PrivilegeByLuid(*luid);
  if (!p) return call.Fail(FALSE, ERROR_NO_SUCH_PRIVILEGE);
  DWORD length = static_cast<DWORD>(std::strlen(p->name));
  // The size counts the closing zero on failure but not on success. SeDebugPrivilege has 16
  // characters: a size of 16 fails and becomes 17, and a call with 17 succeeds and sets it to 16.
  if (*size <= length || !name) {
    *size = length + 1;
    return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(name, p->name, length + 1);
  *size = length;
  return call.Succeed(TRUE);
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                     DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                                     DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid) {
  ApiCall call("AllocateAndInitializeSid", {{"count", static_cast<unsigned>(subAuthorityCount)}});
  if (call.faulted()) return call.Fail(FALSE);
  // Eight is as many sub-authorities as the parameters can carry. Those beyond the count are
  // ignored, whatever they hold.
  if (subAuthorityCount > 8) return call.Fail(FALSE, ERROR_INVALID_SID);
  if (!authority || !sid) return call.Fail(FALSE, ERROR_NOACCESS);
  const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  size_t bytes = 8 + 4 * static_cast<size_t>(subAuthorityCount);
  // Taken from calloc because FreeSid and the shutdown hook give it back with free. Each failure
  // return comes before sid is written, so the caller's variable is then untouched.
  BYTE* block = static_cast<BYTE*>(std::calloc(1, bytes));
  if (!block) return call.Fail(FALSE, ERROR_NOT_ENOUGH_MEMORY);
  block[0] = SID_REVISION;
  block[1] = subAuthorityCount;
  std::memcpy(block + 2, authority->Value, 6);
  std::memcpy(block + 8, subs, 4 * static_cast<size_t>(subAuthorityCount));
  {
    auto& s = Sids();
    std::lock_guard lock(s.mutex);
    s.live.insert(block);
  }
  *sid = block;
  return call.Succeed(TRUE);
}

// The result runs opposite to the BOOL calls: null means freed, and the same pointer back means
// failure.
PVOID WINAPI FreeSid(PSID sid) {
  ApiCall call("FreeSid", {{"sid", Ptr(sid)}});
  if (call.faulted()) return call.Fail(sid);
  auto& s = Sids();
  std::lock_guard lock(s.mutex);
  // Finds only the exact address given out. Null, a copy made with CopySid or a block already
  // freed ends in ERROR_INVALID_PARAMETER.
  auto it = s.live.find(sid);
  if (it == s.live.end()) return call.Fail(sid, ERROR_INVALID_PARAMETER);
  s.live.erase(it);
  std::free(sid);
  return call.Succeed(static_cast<PVOID>(nullptr));
}

BOOL WINAPI IsValidSid(PSID sid) {
  ApiCall call("IsValidSid", {{"sid", Ptr(sid)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!ValidSid(sid)) return call.Fail(FALSE, ERROR_INVALID_SID);
  return call.Succeed(TRUE);
}

BOOL WINAPI EqualSid(PSID a, PSID b) {
  ApiCall call("EqualSid", {{"a", Ptr(a)}, {"b", Ptr(b)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!ValidSid(a) || !ValidSid(b)) return call.Fail(FALSE, ERROR_INVALID_SID);
  // Lengths are compared first, so memcmp does not read past the shorter SID. The bytes cover
  // revision, count, authority and sub-authorities alike.
  bool same = SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0;
  // Windows clears the last error so that FALSE for different SIDs tells itself apart
  // from FALSE for an invalid one.
  SetLastErrorValue(ERROR_SUCCESS);
  return call.Succeed(same ? TRUE : FALSE);
}

DWORD WINAPI GetLengthSid(PSID sid) {
  ApiCall call("GetLengthSid", {{"sid", Ptr(sid)}});
  if (call.faulted()) return call.Fail(DWORD{0});
  // 0 cannot be a real length, as even a SID without sub-authorities takes 8 bytes, so it marks an
  // invalid one.
  if (!ValidSid(sid)) return call.Fail(DWORD{0}, ERROR_INVALID_SID);
  return call.Succeed(static_cast<DWORD>(SidLength(sid)));
}

BOOL WINAPI CopySid(DWORD destinationLength, PSID destination, PSID source) {
  ApiCall call("CopySid", {{"length", destinationLength}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!ValidSid(source)) return call.Fail(FALSE, ERROR_INVALID_SID);
  // A null destination is reported as too small a buffer. A larger buffer is fine: only the SID's
  // own bytes are written.
  if (destinationLength < SidLength(source) || !destination) return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(destination, source, SidLength(source));
  return call.Succeed(TRUE);
}

BOOL WINAPI GetUserNameA(LPSTR buffer, LPDWORD size) {
  ApiCall call("GetUserNameA", {{"size", size ? *size : 0u}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!size) return call.Fail(FALSE, ERROR_NOACCESS);
  const std::string& user = Machine::Current().config().userName;
  // The closing zero is counted on success and on failure, unlike in LookupPrivilegeNameA: for the
  // user "Admin" both report 6.
  DWORD needed = static_cast<DWORD>(user.size() + 1);
  if (*size < needed || !buffer) {
    *size = needed;
    return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, user.c_str(), needed);
  *size = needed;
  return call.Succeed(TRUE);
}

// Ends nothing by itself: it checks the request, records it in the image's state folder and
// returns, so the calling program goes on running.
BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reserved) {
  ApiCall call("ExitWindowsEx", {{"flags", flags}});
  if (call.faulted()) return call.Fail(FALSE);
  // Any bit outside this set is refused before something is recorded. EWX_LOGOFF, being 0, passes.
  if (flags & ~(EWX_SHUTDOWN | EWX_REBOOT | EWX_FORCE | EWX_POWEROFF | 0x10u /* EWX_FORCEIFHUNG */))
    return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  bool endsSystem = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
  // On NT the privilege must be enabled, not merely held: a program first goes through
  // OpenProcessToken, LookupPrivilegeValueA and AdjustTokenPrivileges. Logging off needs none of
  // this, nor does Windows 95.
  if (endsSystem && IsNt() && !IsPrivilegeEnabled(SE_SHUTDOWN_NAME))
    return call.Fail(FALSE, ERROR_PRIVILEGE_NOT_HELD);
  try {
    RecordRestartRequest(flags);
  } catch (const std::exception&) {
    // Callers of a Win32 function expect an error code, so a failed write must not leave here as a
    // C++ exception.
    return call.Fail(FALSE, ERROR_WRITE_FAULT);
  }
  return call.Succeed(TRUE);
}

}
