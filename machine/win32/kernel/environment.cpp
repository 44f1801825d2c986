// The process environment (see environment.h) and its entry points.
#include "win32/kernel/environment.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/host_file.h"
#include "image/paths.h"
#include "image/text_util.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {

namespace {

struct EnvironmentState {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> vars;
  bool sorted = true;                   // NT keeps the block sorted by name
  std::set<char*> handedOut;            // blocks of GetEnvironmentStringsA not yet freed
};

EnvironmentState& Env() {
  static EnvironmentState state;
  return state;
}

// Callers hold the mutex.
std::vector<std::pair<std::string, std::string>>::iterator FindVar(EnvironmentState& e, std::string_view name) {
  for (auto it = e.vars.begin(); it != e.vars.end(); ++it)
    if (EqualsNoCase(it->first, name)) return it;
  return e.vars.end();
}

void SetVar(EnvironmentState& e, std::string_view name, const char* value) {
  auto it = FindVar(e, name);
  if (!value) {
    if (it != e.vars.end()) e.vars.erase(it);
    return;
  }
  if (it != e.vars.end()) {
    it->second = value;
    return;
  }
  auto at = e.vars.end();
  if (e.sorted) {
    at = e.vars.begin();
    while (at != e.vars.end() && !LessNoCase(name, at->first)) ++at;
  }
  e.vars.insert(at, {std::string(name), value});
}

std::string Expand(EnvironmentState& e, std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    size_t end = text.find('%', i + 1);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string_view name = text.substr(i + 1, end - i - 1);
    auto it = name.empty() ? e.vars.end() : FindVar(e, name);
    if (it != e.vars.end()) {
      out += it->second;
      i = end + 1;
    } else {
      out.append(text.substr(i, end - i + 1));  // unknown: "%NAME%" stays as written
      i = end + 1;
    }
  }
  return out;
}

std::string StripZeros(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Sets the string values of a registry key: plain strings first, then the expandable ones
// expanded against what is set by then, as the session manager does. pathKey collects the
// key's Path instead of setting it (the caller merges the system and user parts).
void SetFromKey(EnvironmentState& e, HKEY root, const char* path, std::string* pathValue) {
  HKEY key = nullptr;
  if (reg::OpenKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return;
  auto values = reg::EnumValues(key);
  reg::CloseKey(key);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& v : values) {
      if (v.name.empty()) continue;
      DWORD wanted = pass == 0 ? REG_SZ : REG_EXPAND_SZ;
      if (v.type != wanted) continue;
      std::string value = StripZeros(v.data);
      if (pass == 1) value = Expand(e, value);
      if (pathValue && EqualsNoCase(v.name, "Path")) {
        *pathValue = value;
        continue;
      }
      SetVar(e, v.name, value.c_str());
    }
  }
}

std::string RegistryString(const char* path, const char* name, const char* fallback) {
  auto v = reg::GetString(HKEY_LOCAL_MACHINE, path, name);
  return v && !v->empty() ? *v : fallback;
}

void BuildNtEnvironment(EnvironmentState& e) {
  const MachineConfig& cfg = Machine::Current().config();
  std::string systemRoot = RegistryString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "C:\\WINNT");
  std::string systemDrive = systemRoot.substr(0, 2);
  std::string computer = reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                        "ComputerName")
                             .value_or(cfg.computerName);
  auto set = [&](const char* n, const std::string& v) { SetVar(e, n, v.c_str()); };
  set("COMPUTERNAME", computer);
  set("HOMEDRIVE", systemDrive);
  set("HOMEPATH", "\\");
  set("NUMBER_OF_PROCESSORS", "1");
  set("OS", "Windows_NT");
  set("PROCESSOR_ARCHITECTURE", "x86");
  set("PROCESSOR_IDENTIFIER", "x86 Family 5 Model 2 Stepping 12");
  set("PROCESSOR_LEVEL", "5");
  set("PROCESSOR_REVISION", "020c");
  set("SystemDrive", systemDrive);
  set("SystemRoot", systemRoot);
  set("USERDOMAIN", computer);
  set("USERNAME", cfg.userName);
  if (cfg.os == OsVersion::kNt40) set("USERPROFILE", systemRoot + "\\Profiles\\" + cfg.userName);
  set("windir", systemRoot);
  std::string systemPath, userPath;
  SetFromKey(e, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", &systemPath);
  SetFromKey(e, HKEY_CURRENT_USER, "Environment", &userPath);
  std::string path = systemPath;
  if (!userPath.empty()) path += (path.empty() ? "" : ";") + userPath;
  if (!path.empty()) set("Path", path);
}

// One line of AUTOEXEC.BAT that sets a variable: "SET NAME=VALUE", "PATH X" or "PATH=X".
void ApplyAutoexecLine(EnvironmentState& e, std::string line) {
  line = Trim(line);
  if (!line.empty() && line[0] == '@') line = Trim(line.substr(1));
  std::string upper = ToUpperAscii(line);
  if (upper.rfind("SET ", 0) == 0) {
    std::string rest = Trim(line.substr(4));
    size_t eq = rest.find('=');
    if (eq == std::string::npos || eq == 0) return;
    std::string name = ToUpperAscii(Trim(rest.substr(0, eq)));  // COMMAND.COM upper-cases names
    std::string value = Expand(e, rest.substr(eq + 1));
    SetVar(e, name, value.empty() ? nullptr : value.c_str());
  } else if (upper.rfind("PATH", 0) == 0 && upper.size() > 4 && (upper[4] == ' ' || upper[4] == '=' || upper[4] == ';')) {
    std::string value = Trim(line.substr(upper[4] == ';' ? 4 : 5));
    if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
    value = Expand(e, value);
    SetVar(e, "PATH", value.empty() ? nullptr : value.c_str());
  }
}

void BuildWin95Environment(EnvironmentState& e) {
  std::string windir = RegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SystemRoot", "C:\\WINDOWS");
  std::string bootDir = RegistryString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir", "C:\\");
  if (bootDir.back() != '\\') bootDir += '\\';
  auto set = [&](const char* n, const std::string& v) { SetVar(e, n, v.c_str()); };
  set("TMP", windir + "\\TEMP");
  set("TEMP", windir + "\\TEMP");
  set("PROMPT", "$p$g");
  set("winbootdir", windir);
  set("COMSPEC", windir + "\\COMMAND.COM");
  set("PATH", windir + ";" + windir + "\\COMMAND");
  set("windir", windir);
  ResolvedPath autoexec;
  std::string text;
  if (ResolvePath(bootDir + "AUTOEXEC.BAT", autoexec) == ERROR_SUCCESS && autoexec.exists &&
      ReadHostFile(autoexec.host, text)) {
    for (const auto& line : Split(text, '\n')) ApplyAutoexecLine(e, line);
  }
}

// The variables of an environment block, in its order. The caller holds the mutex.
void TakeBlock(EnvironmentState& e, const char* block) {
  e.vars.clear();
  for (const char* p = block; *p; p += std::strlen(p) + 1) {
    std::string_view entry(p);
    size_t eq = entry.find('=', 1);  // "=C:=C:\DIR" names a drive's current directory
    if (eq == std::string_view::npos) continue;
    e.vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
}

void BootEnvironment() {
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  e.vars.clear();
  const Machine& m = Machine::Current();
  bool nt = IsWindowsNt(m.config().os);
  e.sorted = nt;
  // A started program's environment is its parent's block: building one from the registry
  // first would only be thrown away.
  if (const std::string* block = m.handedOverEnvironment()) TakeBlock(e, block->c_str());
  else if (nt) BuildNtEnvironment(e);
  else BuildWin95Environment(e);
}

void ShutdownEnvironment() {
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  e.vars.clear();
  for (char* b : e.handedOut) delete[] b;
  e.handedOut.clear();
}

SubsystemRegistrar g_environmentHooks({"environment", 30, BootEnvironment, nullptr, ShutdownEnvironment});

bool ValidName(std::string_view name) {
  return !name.empty() && name.find('=', 1) == std::string_view::npos;
}

}  // namespace

std::string CurrentEnvironmentBlock() {
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  std::string block;
  for (const auto& [n, v] : e.vars) {
    block += n + "=" + v;
    block += '\0';
  }
  if (block.empty()) block += '\0';
  block += '\0';
  return block;
}

void AdoptEnvironmentBlock(const char* block) {
  if (!block) return;
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  TakeBlock(e, block);
}

std::optional<std::string> GetEnvironmentValue(std::string_view name) {
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  auto it = FindVar(e, name);
  if (it == e.vars.end()) return std::nullopt;
  return it->second;
}

bool SetEnvironmentValue(std::string_view name, const char* value) {
  if (!ValidName(name)) return false;
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  SetVar(e, name, value);
  return true;
}

std::string ExpandEnvironmentText(std::string_view text) {
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  return Expand(e, text);
}

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  ApiCall call("GetEnvironmentVariableA", {{"name", name}, {"size", size}});
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!name) return call.Fail(DWORD{0}, ERROR_ENVVAR_NOT_FOUND);
  auto value = GetEnvironmentValue(name);
  if (!value || !*name) return call.Fail(DWORD{0}, ERROR_ENVVAR_NOT_FOUND);
  DWORD length = static_cast<DWORD>(value->size());
  if (size <= length || !buffer) return call.Succeed(length + 1);
  std::memcpy(buffer, value->c_str(), length + 1);
  // An empty value returns 0 with the last error as it was: NT does not clear it, so only
  // a caller that cleared it first can tell "" from a missing variable.
  return call.Succeed(length);
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  ApiCall call("SetEnvironmentVariableA", {{"name", name}, {"value", value}});
  if (call.faulted()) return call.Fail(FALSE);
  // Windows 95 keeps no empty variables: setting one to "" removes it, as COMMAND.COM's SET does.
  if (value && !*value && !IsWindowsNt(Machine::Current().config().os)) value = nullptr;
  if (!name || !SetEnvironmentValue(name, value)) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  return call.Succeed(TRUE);
}

LPSTR WINAPI GetEnvironmentStringsA() {
  ApiCall call("GetEnvironmentStringsA");
  if (call.faulted()) return call.Fail(static_cast<LPSTR>(nullptr));
  std::string block = CurrentEnvironmentBlock();
  char* copy = new char[block.size()];
  std::memcpy(copy, block.data(), block.size());
  auto& e = Env();
  {
    std::lock_guard lock(e.mutex);
    e.handedOut.insert(copy);
  }
  return call.Succeed(copy);
}

BOOL WINAPI FreeEnvironmentStringsA(LPSTR block) {
  ApiCall call("FreeEnvironmentStringsA", {{"block", reinterpret_cast<unsigned long long>(block)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& e = Env();
  std::lock_guard lock(e.mutex);
  auto it = e.handedOut.find(block);
  if (it == e.handedOut.end()) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  delete[] *it;
  e.handedOut.erase(it);
  return call.Succeed(TRUE);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
  ApiCall call("ExpandEnvironmentStringsA", {{"source", source}, {"size", size}});
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!source) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
  std::string out = ExpandEnvironmentText(source);
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (destination && size >= needed) std::memcpy(destination, out.c_str(), needed);
  return call.Succeed(needed);
}

}
