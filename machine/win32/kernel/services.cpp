// The service control manager over the registry (see win32/services.h). Every change goes
// through the registry's internal calls, so one CreateServiceA is one call in the log.
#include "win32/services.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/text_util.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/security.h"

using namespace qx7::machine;

namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
constexpr DWORD kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericExecute = 0x20000000u,
                kGenericAll = 0x10000000u;

class ScObject : public KernelObject {
 public:
  ScObject(bool manager, DWORD access, std::string name)
      : manager_(manager), access_(access), name_(std::move(name)) {}
  const char* TypeName() const override { return manager_ ? "SCManager" : "Service"; }
  bool manager() const { return manager_; }
  DWORD access() const { return access_; }
  const std::string& name() const { return name_; }
  bool deleted = false;

 private:
  bool manager_;
  DWORD access_;
  std::string name_;
};

std::shared_ptr<ScObject> Lookup(SC_HANDLE h, bool manager) {
  auto o = LookupHandle<ScObject>(reinterpret_cast<HANDLE>(h));
  return o && o->manager() == manager ? o : nullptr;
}

SC_HANDLE Insert(std::shared_ptr<ScObject> o) { return reinterpret_cast<SC_HANDLE>(InsertHandle(std::move(o))); }

DWORD MapManagerAccess(DWORD a) {
  if (a & kGenericRead) a |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (a & kGenericWrite) a |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (a & kGenericExecute) a |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (a & kGenericAll) a |= SC_MANAGER_ALL_ACCESS;
  return (a & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll)) | SC_MANAGER_CONNECT;
}

DWORD MapServiceAccess(DWORD a) {
  if (a & kGenericRead)
    a |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS;
  if (a & kGenericWrite) a |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (a & kGenericExecute) a |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
  if (a & kGenericAll) a |= SERVICE_ALL_ACCESS;
  return a & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
}

// What the service control manager grants a user who is not an administrator.
constexpr DWORD kUserManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

bool IsAdministrator() { return Machine::Current().config().administrator; }

bool ValidServiceName(const char* name) {
  size_t n = std::strlen(name);
  return n > 0 && n <= 256 && !std::strchr(name, '\\') && !std::strchr(name, '/');
}

bool IsDriver(DWORD type) { return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER; }

std::string ServicePath(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

// A key under Services is a service when it states its type.
bool ServiceExists(const std::string& name) {
  return reg::GetDword(HKEY_LOCAL_MACHINE, ServicePath(name), "Type").has_value();
}

// The service, if any, that already uses displayName as its name or display name.
bool DisplayNameTaken(const std::string& displayName) {
  HKEY key = nullptr;
  if (reg::OpenKey(HKEY_LOCAL_MACHINE, kServicesKey, KEY_READ, &key) != ERROR_SUCCESS) return false;
  auto names = reg::EnumSubKeys(key);
  reg::CloseKey(key);
  for (const auto& n : names) {
    if (!ServiceExists(n)) continue;
    if (EqualsNoCase(n, displayName)) return true;
    auto d = reg::GetString(HKEY_LOCAL_MACHINE, ServicePath(n), "DisplayName");
    if (d && EqualsNoCase(*d, displayName)) return true;
  }
  return false;
}

// Splits a double-zero-terminated dependency list into services and groups ("+GROUP").
void SplitDependencies(const char* list, std::vector<std::string>& services, std::vector<std::string>& groups) {
  if (!list) return;
  for (const char* p = list; *p; p += std::strlen(p) + 1) {
    if (*p == SC_GROUP_IDENTIFIERA) groups.emplace_back(p + 1);
    else services.emplace_back(p);
  }
}

LONG WriteService(const std::string& name, const char* displayName, DWORD type, DWORD start, DWORD errorControl,
                  const char* imagePath, const char* group, DWORD tag, bool hasTag, const char* dependencies,
                  const char* account) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG rc = reg::CreateKey(HKEY_LOCAL_MACHINE, ServicePath(name), nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           &key, &disposition);
  if (rc != ERROR_SUCCESS) return rc;
  auto setDword = [&](const char* n, DWORD v) {
    if (rc == ERROR_SUCCESS) rc = reg::SetValue(key, n, REG_DWORD, &v, sizeof v);
  };
  auto setString = [&](const char* n, const std::string& v, DWORD t) {
    if (rc == ERROR_SUCCESS) rc = reg::SetValue(key, n, t, v.c_str(), static_cast<DWORD>(v.size() + 1));
  };
  auto setMulti = [&](const char* n, const std::vector<std::string>& items) {
    std::string data;
    for (const auto& i : items) data += i + '\0';
    data += '\0';
    if (rc == ERROR_SUCCESS) rc = reg::SetValue(key, n, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
  };
  setDword("Type", type);
  setDword("Start", start);
  setDword("ErrorControl", errorControl);
  setString("ImagePath", imagePath, REG_EXPAND_SZ);
  setString("DisplayName", displayName && *displayName ? displayName : name, REG_SZ);
  if (group && *group) setString("Group", group, REG_SZ);
  if (hasTag) setDword("Tag", tag);
  std::vector<std::string> services, groups;
  SplitDependencies(dependencies, services, groups);
  if (!services.empty()) setMulti("DependOnService", services);
  if (!groups.empty()) setMulti("DependOnGroup", groups);
  if (account) setString("ObjectName", account, REG_SZ);
  reg::CloseKey(key);
  if (rc != ERROR_SUCCESS) reg::DeleteTree(HKEY_LOCAL_MACHINE, ServicePath(name));
  return rc;
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
  ApiCall call("OpenSCManagerA", {{"machine", machineName ? machineName : ""},
                                  {"database", databaseName ? databaseName : ""},
                                  {"desiredAccess", desiredAccess}});
  SC_HANDLE none = nullptr;
  if (call.faulted()) return call.Fail(none);
  if (!IsWindowsNt(Machine::Current().config().os)) return call.Fail(none, ERROR_CALL_NOT_IMPLEMENTED);
  if (machineName && *machineName) {
    std::string m = machineName;
    if (m.rfind("\\\\", 0) == 0) m = m.substr(2);
    if (!EqualsNoCase(m, Machine::Current().config().computerName)) return call.Fail(none, RPC_S_SERVER_UNAVAILABLE);
  }
  if (databaseName && !EqualsNoCase(databaseName, SERVICES_ACTIVE_DATABASEA))
    return call.Fail(none, ERROR_DATABASE_DOES_NOT_EXIST);
  DWORD access = MapManagerAccess(desiredAccess);
  if (!IsAdministrator() && (access & ~kUserManagerRights)) return call.Fail(none, ERROR_ACCESS_DENIED);
  return call.Succeed(Insert(std::make_shared<ScObject>(true, access, "")));
}

SC_HANDLE WINAPI CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName,
                                DWORD desiredAccess, DWORD serviceType, DWORD startType,
                                DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                                LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                                LPCSTR password) {
  std::string keyPath = "HKLM\\" + std::string(kServicesKey) + "\\" + (serviceName ? serviceName : "");
  ApiCall call("CreateServiceA", {{"key", keyPath}, {"serviceName", serviceName},
                                  {"displayName", displayName}, {"serviceType", serviceType},
                                  {"startType", startType}, {"errorControl", errorControl},
                                  {"binaryPathName", binaryPathName},
                                  {"serviceStartName", serviceStartName}});
  SC_HANDLE none = nullptr;
  if (call.faulted()) return call.Fail(none);
  if (!IsWindowsNt(Machine::Current().config().os)) return call.Fail(none, ERROR_CALL_NOT_IMPLEMENTED);
  auto m = Lookup(manager, true);
  if (!m) return call.Fail(none, ERROR_INVALID_HANDLE);
  if (!(m->access() & SC_MANAGER_CREATE_SERVICE)) return call.Fail(none, ERROR_ACCESS_DENIED);
  if (!serviceName || !binaryPathName) return call.Fail(none, RPC_X_NULL_REF_POINTER);
  if (!ValidServiceName(serviceName)) return call.Fail(none, ERROR_INVALID_NAME);
  if (displayName && std::strlen(displayName) > 256) return call.Fail(none, ERROR_INVALID_NAME);
  if (!*binaryPathName) return call.Fail(none, ERROR_INVALID_PARAMETER);
  DWORD baseType = serviceType & ~SERVICE_INTERACTIVE_PROCESS;
  bool win32 = baseType == SERVICE_WIN32_OWN_PROCESS || baseType == SERVICE_WIN32_SHARE_PROCESS;
  if (!win32 && !IsDriver(baseType)) return call.Fail(none, ERROR_INVALID_PARAMETER);
  if ((serviceType & SERVICE_INTERACTIVE_PROCESS) && !win32) return call.Fail(none, ERROR_INVALID_PARAMETER);
  if (startType > SERVICE_DISABLED) return call.Fail(none, ERROR_INVALID_PARAMETER);
  if ((startType == SERVICE_BOOT_START || startType == SERVICE_SYSTEM_START) && !IsDriver(baseType))
    return call.Fail(none, ERROR_INVALID_PARAMETER);
  if (errorControl > SERVICE_ERROR_CRITICAL) return call.Fail(none, ERROR_INVALID_PARAMETER);
  if (tagId && (!loadOrderGroup || !*loadOrderGroup || !IsDriver(baseType)))
    return call.Fail(none, ERROR_INVALID_PARAMETER);
  // A Win32 service runs as LocalSystem unless an account is named; only LocalSystem may
  // interact with the desktop.
  const char* account = win32 ? (serviceStartName && *serviceStartName ? serviceStartName : "LocalSystem")
                              : (serviceStartName && *serviceStartName ? serviceStartName : nullptr);
  if ((serviceType & SERVICE_INTERACTIVE_PROCESS) && !EqualsNoCase(account, "LocalSystem"))
    return call.Fail(none, ERROR_INVALID_PARAMETER);
  if (ServiceExists(serviceName)) return call.Fail(none, ERROR_SERVICE_EXISTS);
  if (DisplayNameTaken(serviceName) || (displayName && *displayName && DisplayNameTaken(displayName)))
    return call.Fail(none, ERROR_DUPLICATE_SERVICE_NAME);
  DWORD tag = 1;
  LONG rc = WriteService(serviceName, displayName, serviceType, startType, errorControl, binaryPathName,
                         loadOrderGroup, tag, tagId != nullptr, dependencies, account);
  if (rc != ERROR_SUCCESS) return call.Fail(none, static_cast<DWORD>(rc));
  if (tagId) *tagId = tag;
  (void)password;  // accounts have no passwords on this machine
  return call.Succeed(Insert(std::make_shared<ScObject>(false, MapServiceAccess(desiredAccess), serviceName)));
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
  std::string keyPath = "HKLM\\" + std::string(kServicesKey) + "\\" + (serviceName ? serviceName : "");
  ApiCall call("OpenServiceA", {{"key", keyPath}, {"serviceName", serviceName}, {"desiredAccess", desiredAccess}});
  SC_HANDLE none = nullptr;
  if (call.faulted()) return call.Fail(none);
  if (!IsWindowsNt(Machine::Current().config().os)) return call.Fail(none, ERROR_CALL_NOT_IMPLEMENTED);
  auto m = Lookup(manager, true);
  if (!m) return call.Fail(none, ERROR_INVALID_HANDLE);
  if (!serviceName) return call.Fail(none, RPC_X_NULL_REF_POINTER);
  if (!ValidServiceName(serviceName)) return call.Fail(none, ERROR_INVALID_NAME);
  if (!ServiceExists(serviceName)) return call.Fail(none, ERROR_SERVICE_DOES_NOT_EXIST);
  DWORD access = MapServiceAccess(desiredAccess);
  if (!IsAdministrator() && (access & ~kUserServiceRights)) return call.Fail(none, ERROR_ACCESS_DENIED);
  return call.Succeed(Insert(std::make_shared<ScObject>(false, access, serviceName)));
}

BOOL WINAPI DeleteService(SC_HANDLE service) {
  ApiCall call("DeleteService", {{"service", reinterpret_cast<unsigned long long>(service)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto s = Lookup(service, false);
  if (!s) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(s->access() & DELETE_ACCESS)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  if (s->deleted) return call.Fail(FALSE, ERROR_SERVICE_MARKED_FOR_DELETE);
  // No service ever runs here, so nothing holds it: the key goes at once.
  LONG rc = reg::DeleteTree(HKEY_LOCAL_MACHINE, ServicePath(s->name()));
  if (rc != ERROR_SUCCESS) return call.Fail(FALSE, static_cast<DWORD>(rc));
  s->deleted = true;
  return call.Succeed(TRUE);
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
  ApiCall call("CloseServiceHandle", {{"handle", reinterpret_cast<unsigned long long>(handle)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto o = LookupHandle<ScObject>(reinterpret_cast<HANDLE>(handle));
  if (!o || !RemoveHandle(reinterpret_cast<HANDLE>(handle))) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  return call.Succeed(TRUE);
}

}
