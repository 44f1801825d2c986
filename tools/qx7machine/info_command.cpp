// qx7machine info DIR [--all-services]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "image/ini_file.h"
#include "image/machine_error.h"
#include "image/paths.h"
#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/registry/registry_internal.h"
#include "win32/ui/program_manager.h"
#include "win32/kernel/runtime.h"

namespace qx7::tools {

namespace {

using machine::reg::GetDword;
using machine::reg::GetString;
using machine::Split;
using machine::Trim;

// Labels are padded to 18 columns so the values line up; a longer label pushes its value to the
// right instead of being cut.
void Row(const char* label, const std::string& value) { std::printf("%-18s %s\n", label, value.c_str()); }

// The none text is returned only for an empty list; otherwise {"a", "b"} gives "a, b".
std::string Join(const std::vector<std::string>& items, const char* none = "none") {
  if (items.empty()) return none;
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Counts 1048576 bytes to the megabyte, so 1572864 bytes print as "1.5 MB".
std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

// The system as its hives state it, e.g. "Windows NT 4.0 (build 1381, Service Pack 3)".
std::string SystemFromHives(machine::OsVersion os) {
  // Windows 95 and NT keep their version under different keys and value names, so the system in
  // machine.ini decides where to look.
  if (os == machine::OsVersion::kWin95) {
    const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    auto version = GetString(HKEY_LOCAL_MACHINE, key, "Version");
    auto number = GetString(HKEY_LOCAL_MACHINE, key, "VersionNumber");
    // Either value is enough for an answer; the missing one is filled in with "Windows" or "?".
    if (!version && !number) return "unknown (no Windows\\CurrentVersion in the SOFTWARE hive)";
    std::string out = version.value_or("Windows") + " (version " + number.value_or("?");
    auto sub = GetString(HKEY_LOCAL_MACHINE, key, "SubVersionNumber");
    // Trimmed because the value can be blank or padded. "Windows 95", "4.00.950" and " B" give
    // "Windows 95 (version 4.00.950, B)".
    if (sub && !Trim(*sub).empty()) out += ", " + Trim(*sub);
    return out + ")";
  }
  const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  auto version = GetString(HKEY_LOCAL_MACHINE, key, "CurrentVersion");
  // CurrentVersion alone decides whether the system is known; a missing build number shows as "?"
  // and a missing or empty service pack is left out.
  if (!version) return "unknown (no Windows NT\\CurrentVersion in the SOFTWARE hive)";
  std::string out = "Windows NT " + *version + " (build " +
                    GetString(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber").value_or("?");
  if (auto csd = GetString(HKEY_LOCAL_MACHINE, key, "CSDVersion"); csd && !csd->empty()) out += ", " + *csd;
  return out + ")";
}

std::string SystemRoot(machine::OsVersion os) {
  const char* key = os == machine::OsVersion::kWin95 ? "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"
                                                     : "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  // The registry has the first word; the folder of a fresh installation is used only when
  // SystemRoot cannot be read.
  return GetString(HKEY_LOCAL_MACHINE, key, "SystemRoot").value_or(machine::FreshWindowsDirectory(os));
}

void ShowDrives(const machine::MachineConfig& c) {
  std::printf("Drives:\n");
  for (const auto& d : c.drives) {
    uint64_t total = 0, freeBytes = 0;
    std::string space;
    // A drive whose space cannot be read gets the reason in its column, and the loop goes on to
    // the next drive.
    DWORD e = machine::DriveSpace(d.letter, total, freeBytes);
    if (e == ERROR_NOT_READY) space = "not ready (no disc)";
    else if (e != ERROR_SUCCESS) space = "error " + std::to_string(e);
    else space = "free " + Megabytes(freeBytes) + " of " + Megabytes(total);
    // This is the configured limit, where 0 means none; the space column holds what DriveSpace
    // reports.
    std::string capacity = d.capacityBytes ? "capacity " + std::to_string(d.capacityBytes / (1024 * 1024)) + " MB"
                                           : "no capacity limit";
    std::printf("  %c:  %-9s %-20s %-28s cluster %-6u %s%s\n", d.letter, machine::DriveKindName(d.kind),
                capacity.c_str(), space.c_str(), d.clusterBytes, d.hostFolder.c_str(), d.readOnly() ? " (read-only)" : "");
  }
}

// A path that cannot be resolved counts as absent, and so does a folder with the file's name.
bool WinFileExists(const std::string& winPath) {
  machine::ResolvedPath rp;
  return machine::ResolvePath(winPath, rp) == ERROR_SUCCESS && rp.exists && !rp.isDirectory;
}

void ShowSystemPrograms(const std::string& windows) {
  std::vector<std::string> present, missing;
  // The conditional picks the list that the name is added to, so each program lands in exactly one
  // of the two.
  for (const char* p : {"notepad.exe", "regedit.exe"})
    (WinFileExists(windows + "\\" + p) ? present : missing).emplace_back(p);
  // With only notepad.exe found in C:\WINNT the row reads "notepad.exe in C:\WINNT; missing:
  // regedit.exe".
  std::string text = present.empty() ? "none" : Join(present) + " in " + windows;
  if (!missing.empty()) text += "; missing: " + Join(missing);
  Row("System programs:", text);
}

// Takes the host path of the image folder, not a Windows path, because the record is read directly
// from the host.
void ShowRestart(const std::string& imageDir) {
  std::string path = imageDir + "/state/restart.ini";
  std::string text;
  // A record that cannot be read is shown as no requests, since an image without restarts need not
  // have the file.
  if (!machine::ReadHostFile(path, text)) {
    Row("Restart requests:", "none");
    return;
  }
  // A damaged record becomes a row of its own, so the rest of the report is still printed. Missing
  // keys show as "?".
  try {
    machine::IniFile ini = machine::IniFile::Parse(text, path);
    Row("Restart requests:", ini.GetOr("restart", "requests", "?") + " (last: " + ini.GetOr("restart", "action", "?") +
                                 ", flags " + ini.GetOr("restart", "flags", "?") + ", force " +
                                 ini.GetOr("restart", "force", "?") + ", by " + ini.GetOr("restart", "user", "?") +
                                 " at " + ini.GetOr("restart", "time", "?") + ")");
  } catch (const machine::MachineError& e) {
    Row("Restart requests:", std::string("unreadable record: ") + e.what());
  }
}

// Names the start values that Windows defines for services; a number outside 0 to 4 gives "?".
const char* StartName(DWORD start) {
  switch (start) {
    case 0: return "boot";
    case 1: return "system";
    case 2: return "automatic";
    case 3: return "manual";
    case 4: return "disabled";
  }
  return "?";
}

// Without all, services that a fresh system has are left out, so what remains is what was added to
// the image since.
void ShowServices(machine::OsVersion os, bool all) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Services";
  HKEY services = nullptr;
  std::vector<std::string> names;
  // If the key cannot be opened the list stays empty and the row says "none".
  if (machine::reg::OpenKey(HKEY_LOCAL_MACHINE, key, KEY_READ, &services) == ERROR_SUCCESS) {
    names = machine::reg::EnumSubKeys(services);
    // The handle can go once the names are copied, because the values below are read by full path.
    machine::reg::CloseKey(services);
  }
  std::vector<std::string> fresh = machine::FreshServiceNames(os);
  std::vector<std::string> shown;
  for (const auto& n : names) {
    // Registry key names ignore case, so a fresh service is recognised however its key is spelt.
    bool isFresh = std::any_of(fresh.begin(), fresh.end(), [&](const std::string& f) { return machine::EqualsNoCase(f, n); });
    if (all || !isFresh) shown.push_back(n);
  }
  const char* label = all ? "Services:" : "Services added:";
  if (shown.empty()) {
    Row(label, "none");
    return;
  }
  std::printf("%s\n", label);
  for (const auto& n : shown) {
    std::string k = key + "\\" + n;
    std::string line = "  " + n;
    // Values a service lacks are simply left out of its line. One with Start 2 and Type 0x10 reads
    // "start automatic  type 0x10".
    if (auto d = GetString(HKEY_LOCAL_MACHINE, k, "DisplayName")) line += "  \"" + *d + "\"";
    if (auto s = GetDword(HKEY_LOCAL_MACHINE, k, "Start")) line += "  start " + std::string(StartName(*s));
    if (auto t = GetDword(HKEY_LOCAL_MACHINE, k, "Type")) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%X", *t);
      line += std::string("  type ") + buf;
    }
    if (auto p = GetString(HKEY_LOCAL_MACHINE, k, "ImagePath")) line += "  " + *p;
    if (auto o = GetString(HKEY_LOCAL_MACHINE, k, "ObjectName")) line += "  as " + *o;
    std::printf("%s\n", line.c_str());
  }
}

// A record the system programs keep in state/NAME.log, one line per run in order: the files
// notepad.exe was asked to show, what regedit.exe imported.
void ShowProgramGroups() {
  // These groups come from progman::LoadGroups and not from a state log; the logs are read by
  // ShowStateLog.
  std::vector<machine::progman::Group> groups;
  try {
    // As with the restart record, an unreadable one costs only its own row and not the report.
    groups = machine::progman::LoadGroups();
  } catch (const machine::MachineError& e) {
    Row("Program groups:", std::string("unreadable record: ") + e.what());
    return;
  }
  if (groups.empty()) {
    Row("Program groups:", "none");
    return;
  }
  for (const auto& g : groups) {
    Row("Program group:", g.name + " (" + std::to_string(g.items.size()) + " items)");
    // The empty label keeps the items in the value column, under the name of their group.
    for (const auto& item : g.items) Row("", "  " + item.title + ": " + item.command);
  }
}

// The folders below a Start menu folder (itself included) that hold links, each with its
// links in name order. Host names are the entries' real names, so the Windows paths shown
// are the image's own.
struct LinkFolder {
  std::string winPath;
  std::vector<std::pair<std::string, std::string>> links;  // file name, host path
};

void CollectLinkFolders(const std::string& host, const std::string& winPath, std::vector<LinkFolder>& out) {
  DIR* d = ::opendir(host.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* de = ::readdir(d)) names.emplace_back(de->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return machine::ToUpperAscii(a) < machine::ToUpperAscii(b);
  });
  LinkFolder here{winPath, {}};
  std::vector<std::string> folders;
  for (const auto& n : names) {
    if (n == "." || n == "..") continue;
    std::string child = host + "/" + n;
    struct stat st;
    if (::lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) folders.push_back(n);
    else if (S_ISREG(st.st_mode) && n.size() > 4 && machine::EqualsNoCase(n.substr(n.size() - 4), ".lnk"))
      here.links.emplace_back(n, child);
  }
  if (!here.links.empty()) out.push_back(here);
  for (const auto& f : folders) CollectLinkFolders(host + "/" + f, winPath + "\\" + f, out);
}

// The Start menu's links under the shell folders Programs (the user's) and Common Programs.
void ShowStartMenuLinks() {
  struct Root { const char* label; HKEY hive; };
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  bool any = false;
  for (const Root& r : {Root{"Programs", HKEY_CURRENT_USER}, Root{"Common Programs", HKEY_LOCAL_MACHINE}}) {
    auto folder = GetString(r.hive, key, r.label);
    if (!folder || folder->empty()) continue;
    machine::ResolvedPath rp;
    if (machine::ResolvePath(*folder, rp) != ERROR_SUCCESS || !rp.isDirectory) continue;
    std::vector<LinkFolder> found;
    CollectLinkFolders(rp.host, rp.path.Text(), found);
    for (const auto& f : found) {
      any = true;
      Row("Start menu folder:", f.winPath + " (" + r.label + ", " + std::to_string(f.links.size()) +
                                        (f.links.size() == 1 ? " link)" : " links)"));
      for (const auto& [name, host] : f.links) {
        machine::shell::LinkData link;
        std::string why = ReadLinkFile(host, link);
        std::string shown = why.empty() ? machine::shell::LinkTarget(link) : "unreadable: " + why;
        if (why.empty() && !link.arguments.empty()) shown += " " + link.arguments;
        Row("", "  " + name + ": " + shown);
      }
    }
  }
  if (!any) Row("Start menu links:", "none");
}

void ShowStateLog(const std::string& imageDir, const char* name, const char* label) {
  std::string text;
  // A log that is missing, unreadable or blank gives the same answer, "nothing".
  if (!machine::ReadHostFile(imageDir + "/state/" + name + ".log", text) || Trim(text).empty()) {
    Row(label, "nothing");
    return;
  }
  std::printf("%s\n", label);
  // Blank lines are skipped, including the empty piece after a final newline.
  for (const auto& line : Split(text, '\n'))
    if (!Trim(line).empty()) std::printf("  %s\n", Trim(line).c_str());
}

}  // namespace

int InfoCommand(const Args& args) {
  std::string dir;
  bool allServices = false;
  for (const auto& a : args) {
    if (a == "--all-services") allServices = true;
    else if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "'");
    else if (dir.empty()) dir = a;
    else throw UsageError("unexpected word '" + a + "'");
  }
  if (dir.empty()) throw UsageError("info needs the image folder");
  ImageSession session(dir);
  const machine::MachineConfig& c = machine::Machine::Current().config();
  Row("Image:", dir);
  Row("System:", SystemFromHives(c.os) + " [machine.ini os=" + machine::OsVersionName(c.os) + "]");
  Row("Windows folder:", SystemRoot(c.os));
  Row("Computer:", GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                             "ComputerName")
                       .value_or(c.computerName));
  Row("User:", c.userName + (c.administrator ? " (administrator)" : " (not an administrator)"));
  Row("Privileges:", Join(c.privileges));
  Row("Code page:", std::to_string(c.codePage));
  Row("Screen:", std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
  Row("Clock:", (c.fastClock ? "fast, starting at " + c.clockStart : std::string("real")) + ", timer every " +
                    std::to_string(c.timerResolutionMs) + " ms");
  ShowDrives(c);
  std::vector<std::string> faults;
  for (const auto& f : c.faults) faults.push_back(machine::FormatFaultRule(f));
  Row("Faults:", Join(faults));
  // The host variables add to machine.ini for the runs that see them (this one included).
  if (const char* env = std::getenv("QX7_FAULTS"); env && *env) Row("  QX7_FAULTS:", env);
  Row("Locked files:", Join(c.lockedFiles));
  Row("Hidden exports:", Join(c.hiddenExports));
  Row("Call log:", c.callLog.empty() ? "off" : c.callLog);
  if (const char* env = std::getenv("QX7_CALL_LOG"); env && *env) Row("  QX7_CALL_LOG:", env);
  ShowSystemPrograms(SystemRoot(c.os));
  ShowRestart(machine::Machine::Current().imageDir());
  ShowServices(c.os, allServices);
  ShowProgramGroups();
  ShowStartMenuLinks();
  ShowStateLog(machine::Machine::Current().imageDir(), "notepad", "Notepad showed:");
  ShowStateLog(machine::Machine::Current().imageDir(), "regedit", "Regedit did:");
  session.Close();
  return kExitOk;
}

}  // namespace qx7::tools
