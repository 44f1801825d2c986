// GetVersionExA / GetVersion from the image's hives, the computer name and the error mode.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {

namespace {

struct VersionFacts {
  DWORD major = 0, minor = 0, build = 0, platform = VER_PLATFORM_WIN32_NT;
  std::string csd;
};

// "4.0", "3.51", "4.00.950": the numbers between the dots.
void ParseDotted(const std::string& text, DWORD* parts, int count) {
  const char* p = text.c_str();
  for (int i = 0; i < count && *p; ++i) {
    char* end = nullptr;
    parts[i] = static_cast<DWORD>(std::strtoul(p, &end, 10));
    if (end == p) break;
    p = *end == '.' ? end + 1 : end;
  }
}

// The version as the hives state it. The numbers of a fresh installation of the image's
// system stand in for values a hive lacks.
VersionFacts ReadVersion() {
  OsVersion os = Machine::Current().config().os;
  VersionFacts v;
  if (os == OsVersion::kWin95) {
    const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    DWORD parts[3] = {4, 0, 950};
    ParseDotted(reg::GetString(HKEY_LOCAL_MACHINE, key, "VersionNumber").value_or("4.00.950"), parts, 3);
    v.platform = VER_PLATFORM_WIN32_WINDOWS;
    v.major = parts[0];
    v.minor = parts[1];
    // Windows 95 keeps major and minor in the high word of the build number.
    v.build = (parts[0] << 24) | ((parts[1] & 0xFF) << 16) | (parts[2] & 0xFFFF);
    v.csd = reg::GetString(HKEY_LOCAL_MACHINE, key, "SubVersionNumber").value_or("");
    return v;
  }
  const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  const char* version = os == OsVersion::kNt350 ? "3.50" : os == OsVersion::kNt351 ? "3.51" : "4.0";
  const char* build = os == OsVersion::kNt350 ? "807" : os == OsVersion::kNt351 ? "1057" : "1381";
  DWORD parts[2] = {0, 0};
  ParseDotted(reg::GetString(HKEY_LOCAL_MACHINE, key, "CurrentVersion").value_or(version), parts, 2);
  v.major = parts[0];
  v.minor = parts[1];
  v.build = static_cast<DWORD>(std::strtoul(reg::GetString(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber").value_or(build).c_str(), nullptr, 10));
  v.csd = reg::GetString(HKEY_LOCAL_MACHINE, key, "CSDVersion").value_or("");
  return v;
}

std::atomic<UINT> g_errorMode{0};

SubsystemRegistrar g_errorModeHooks({"error mode", 40, [] { g_errorMode = 0; }, nullptr, [] { g_errorMode = 0; }});

}  // namespace

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
  ApiCall call("GetVersionExA", {{"size", info ? info->dwOSVersionInfoSize : 0u}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!info) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  VersionFacts v = ReadVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  std::strncpy(info->szCSDVersion, v.csd.c_str(), sizeof info->szCSDVersion - 1);
  return call.Succeed(TRUE);
}

DWORD WINAPI GetVersion() {
  ApiCall call("GetVersion");
  if (call.faulted()) return call.Fail(DWORD{0});
  VersionFacts v = ReadVersion();
  DWORD low = (v.major & 0xFF) | ((v.minor & 0xFF) << 8);
  // NT: the build in the high word. Windows 95: the top bit set (not NT), and the next
  // bit with the build number's low 14 bits, as Windows 95 reports it (0xC3B60004).
  DWORD high = v.platform == VER_PLATFORM_WIN32_NT ? (v.build & 0x7FFF) : (0xC000 | (v.build & 0x3FFF));
  return call.Succeed(low | (high << 16));
}

BOOL WINAPI GetComputerNameA(LPSTR buffer, LPDWORD size) {
  ApiCall call("GetComputerNameA", {{"size", size ? *size : 0u}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!size) return call.Fail(FALSE, ERROR_NOACCESS);
  std::string name = reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                    "ComputerName")
                         .value_or(Machine::Current().config().computerName);
  DWORD length = static_cast<DWORD>(name.size());
  if (*size <= length || !buffer) {
    *size = length + 1;
    return call.Fail(FALSE, ERROR_BUFFER_OVERFLOW);
  }
  std::memcpy(buffer, name.c_str(), length + 1);
  *size = length;
  return call.Succeed(TRUE);
}

UINT WINAPI SetErrorMode(UINT mode) {
  ApiCall call("SetErrorMode", {{"mode", mode}});
  if (call.faulted()) return call.Fail(0u);
  return call.Succeed(g_errorMode.exchange(mode));
}

}
