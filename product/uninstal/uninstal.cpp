// INSTALL\uninstal.exe [/s] [EDITION...]: removes editions of the product, or the whole
// product when none is named (docs/uninstall.md). EDITION is a -p code of the setup
// (QX7SRV, QX7SU, HXGTMU, HXGTSU, SDK, QX7WWW); /s runs without the confirmation box.
//
// What it reads is what the setup wrote: the product registry tree (the path, the editions'
// keys and component listings, the components' counts) and the installed file lists in
// INSTALL\. It lowers the counts the removed editions account for; a component that reaches
// 0 loses its key, its files (those no other counted component lists, and not a
// configuration file the user changed) and its list. When nothing is left it also takes
// back what the setup registered: the environment (registry on Windows NT, AUTOEXEC.BAT and
// CONFIG.SYS on Windows 95), the security service and its event-log source, the App Paths
// and uninstall entries, the default instance unless it holds databases, the ODBC driver
// and the product tree. Start-menu links whose files are gone go with them.
//
// The order keeps the registry and the disk in step: counts are lowered before the files
// they count are deleted, and a list stays until all its files are gone, so a run cut short
// leaves no count without its files and a second run finishes the work.
//
// Windows keeps a running program's file: when the whole product goes, the uninstaller
// copies itself to the temp folder and starts the copy with /cleanup, which deletes the
// uninstaller and the folders left empty once it has ended and leaves itself to the
// machine's next start (MoveFileExA's delayed delete on Windows NT, WININIT.INI on
// Windows 95).
//
// Every step is logged in the install log. Exit code: 0, or the number of the catalogue's
// message that says why the run stopped or the first thing that could not be removed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/product_files.h"
#include "messages/qx7imsg.h"
#include "product/catalogue.h"
#include "product/environment_list.h"
#include "product/odbc_installer.h"
#include "removal_plan.h"
#include "toolkit/dialogs.h"
#include "win32/shell.h"
#include "win32/win32.h"

namespace qx7::uninstall {
namespace {

using product::CatalogueBit;
using product::kCatalogueComponentCount;
using product::kCatalogueComponents;
using product::kCatalogueEditionCount;
using product::kCatalogueEditions;
using product::kWebConnectionRow;
using product::kRuntimeKitRow;
using product::SameName;
using product::Trim;
using product::UpperAscii;

// ---- messages of the catalogue -----------------------------------------------------------
constexpr DWORD kRemovingMessage = 0x40000300;        // %1 directory, %2 editions
constexpr DWORD kNotInstalledMessage = 0x40000301;
constexpr DWORD kUnknownEditionMessage = 0x40000302;  // %1 the word
constexpr DWORD kEditionMissingMessage = 0x40000303;  // %1 the code
constexpr DWORD kInUseMessage = 0x40000304;
constexpr DWORD kConfirmMessage = 0x40000305;         // %1 editions, %2 directory
constexpr DWORD kCancelledMessage = 0x40000306;
constexpr DWORD kComponentRemovedMessage = 0x40000307;  // %1 component
constexpr DWORD kComponentKeptMessage = 0x40000308;     // %1 component, %2 count
constexpr DWORD kFileChangedMessage = 0x40000309;       // %1 path
constexpr DWORD kFileFailedMessage = 0x4000030A;        // %1 path, %2 error
constexpr DWORD kRegistryFailedMessage = 0x4000030B;    // %1 operation, %2 key, %3 error
constexpr DWORD kInstanceKeptMessage = 0x4000030C;      // %1 instance, %2 folder
constexpr DWORD kInstanceRemovedMessage = 0x4000030D;   // %1 instance
constexpr DWORD kEnvironmentRemovedMessage = 0x4000030E;
constexpr DWORD kBootFileFailedMessage = 0x4000030F;    // %1 file, %2 error
constexpr DWORD kLinksRemovedMessage = 0x40000310;      // %1 count, %2 folder
constexpr DWORD kServiceRemovedMessage = 0x40000311;
constexpr DWORD kOdbcMessage = 0x40000312;              // %1 driver, %2 uses left
constexpr DWORD kCountersRemovedMessage = 0x40000313;
constexpr DWORD kCountersFailedMessage = 0x40000314;    // %1 exit code or error
constexpr DWORD kRegistryRemovedMessage = 0x40000315;
constexpr DWORD kRemovedMessage = 0x40000316;           // %1 directory
constexpr DWORD kEndedWithErrorsMessage = 0x40000317;
constexpr DWORD kEditionsRemovedMessage = 0x40000318;   // %1 removed, %2 remaining
constexpr DWORD kSharedFileMessage = 0x40000319;        // %1 file
constexpr DWORD kBootFilesMessage = 0x4000031A;         // %1 boot directory
constexpr DWORD kCleanupFailedMessage = 0x4000031B;     // %1 error
constexpr DWORD kNotAdministratorMessage = 0x4000031C;
constexpr DWORD kCopyFailedMessage = 0x4000031D;        // %1 path, %2 error
constexpr DWORD kFolderKeptMessage = 0x4000031E;        // %1 folder
constexpr DWORD kGroupRemovedMessage = 0x4000031F;      // %1 group
constexpr DWORD kLogFailedMessage = 0x40000321;         // %1 log, %2 error
constexpr DWORD kFinishingMessage = 0x40000322;         // %1 the code named
constexpr DWORD kSelfUnknownMessage = 0x40000323;       // %1 error
constexpr DWORD kReadFailedMessage = 0x40000324;        // %1 key or file, %2 error
constexpr DWORD kLinksFailedMessage = 0x40000320;       // %1 what cannot be reached

constexpr UINT kYesNoQuestion = 0x00000004 | 0x00000020;  // MB_YESNO | MB_ICONQUESTION
constexpr int kAnswerYes = 6;

// ---- what the setup wrote -----------------------------------------------------------------
constexpr const char* kProductKey = "SOFTWARE\\ZOR\\QX7";
constexpr const char* kComponentsKey = "SOFTWARE\\ZOR\\QX7\\Components";
constexpr const char* kInstancesKey = "SOFTWARE\\ZOR\\QX7\\Instances";
constexpr const char* kPathValue = "QX7 Path Name";
constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr const char* kServiceName = "QX7NTSECSERVER";
constexpr const char* kEventSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QX7NTSECSERVER";
constexpr const char* kCountersServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance";
constexpr const char* kPerflibKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
constexpr const char* kWindowsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kOdbcKeys[] = {"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "SOFTWARE\\ODBC\\ODBCINST.INI",
                                     "SOFTWARE\\ODBC"};
constexpr const char* kOdbcDriver = "ZOR QX7 ODBC DRIVER";
constexpr const char* kAppPaths[] = {"QX7CMD.EXE", "QX7DD.EXE", "QX7JOBS.EXE"};
constexpr const char* kDefaultInstance = "QX7";
// The files QX7ICRT.EXE and the application library keep in an instance's folder; anything
// else there is a database or belongs to one.
constexpr const char* kInstanceFiles[] = {"INSTANCE.INI", "QX7DBM.CFG"};
// The system configuration the setup makes from one of these templates (its class's).
constexpr const char* kConfigurationTemplates[] = {"CFG\\QX7SYSSV", "CFG\\QX7SYSSR", "CFG\\QX7SYSRQ"};
constexpr const char* kClientConfiguration = "qx7cli.ini";
// Variables the setup sets whole: the product directory, the instance, and those a
// response file may add.
constexpr const char* kWholeVariables[] = {
    "QX7PATH",     "QX7INSTANCE",   "QX7BQTIME",        "QX7BQTRY",         "QX7CHKPTR",     "QX7DBDFT",
    "QX7IQTIME",   "QX7LOADREC",    "QX7OPTIONS",       "QX7RQTIME",        "QX7ACCOUNT",    "QX7COMM",
    "QX7NBADAPTERS", "QX7NBCHECKUPTIME", "QX7NBINTRLISTENS", "QX7NBRECVBUFFSIZE", "QX7NBRECVNCBS", "QX7NBSENDNCBS",
    "QX7NBSESSIONS"};
// The list variables and the product folders the setup put in them.
struct ListVariable {
  const char* name;
  std::vector<const char*> folders;  // under the product directory
};
const ListVariable kListVariables[] = {
    {"PATH", {"BIN", "FUNCTION", "SNA\\SYSTEM"}}, {"LIB", {"LIB"}},   {"INCLUDE", {"INCLUDE"}},
    {"BOOKSHELF", {"BOOK"}},                     {"HELP", {"HELP"}},
};
// Shared system files the setup installs (the C runtime; the SNA libraries), and the SNA
// device drivers it copies into the system's DRIVERS directory on Windows NT.
constexpr const char* kSharedFiles[] = {"msvcrt20.dll", "wdntmap.dll", "wdloader.dll", "wsvcrt20.dll",
                                        "wfc30.dll",    "wfco30.dll",  "wfcuia32.dll"};
constexpr const char* kSnaDrivers[] = {"coax.sys", "rmbs.sys"};
constexpr int kRowOdbc = 20;
constexpr int kRowSna = 23;
constexpr int kRowDocs = 19;

// ---- the run ------------------------------------------------------------------------------

struct Run {
  bool silent = false;
  bool windows95 = false;
  bool programManager = false;  // Windows NT 3.x: groups of Program Manager, no Start menu
  std::string self;         // this program's path
  std::string productDir;   // "C:\ZEDEDI", as the product tree names it
  std::string startFolder;  // the Start menu's programs folder, "" when unknown
  HANDLE log = INVALID_HANDLE_VALUE;
  std::string logPath;
  DWORD logError = 0;  // why the log could not be opened
  HMODULE messages = nullptr;
  QX7IGetMsgProc getMessage = nullptr;
  DWORD firstFailure = 0;
  std::vector<std::string> folders;  // folders files were deleted from, for the empty ones
  bool linksLeft = false;            // a link could not be removed: a second run needs SHORTCUT.DLL
  bool systemConfigLeft = false;     // the system configuration could not go: its templates stay
};

std::string Decimal(unsigned long long n) { return std::to_string(n); }

std::string Message(Run& run, DWORD number, const std::vector<std::string>& args) {
  if (run.getMessage) {
    std::vector<std::string> copies(args);
    LPSTR argv[kQx7ImsgArgumentCount] = {};
    for (size_t i = 0; i < copies.size() && i < kQx7ImsgArgumentCount; ++i) argv[i] = copies[i].data();
    char text[512];
    DWORD length = sizeof text;
    if (run.getMessage(number, text, &length, argv) == QX7IMSG_OK) {
      std::string out(text, strnlen(text, sizeof text));
      while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
      return out;
    }
  }
  // Without the catalogue the number and the arguments still tell what happened.
  char head[48];
  std::snprintf(head, sizeof head, "QX7%04X%c (message 0x%08X)", static_cast<unsigned>(number & 0xFFFF),
                (number & 0xC0000000u) == 0xC0000000u ? 'E' : 'I', static_cast<unsigned>(number));
  std::string out = head;
  for (const std::string& a : args) out += " [" + a + "]";
  return out;
}

void WriteLog(Run& run, const std::string& line) {
  if (run.log == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(run.log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void Log(Run& run, DWORD number, const std::vector<std::string>& args = {}) {
  WriteLog(run, Message(run, number, args));
}

// A step that could not be done: logged, and the first one gives the exit code.
void Failed(Run& run, DWORD number, const std::vector<std::string>& args) {
  Log(run, number, args);
  if (run.firstFailure == 0) run.firstFailure = number;
}

std::string ErrorText(DWORD e) { return "error " + Decimal(e); }

// The install log where the setup keeps it: QX7LOG on the first local drive that has one,
// else a new one on the Windows drive.
void OpenLog(Run& run, bool opening = true) {
  std::string folder;
  for (char d = 'C'; d <= 'Z' && folder.empty(); ++d) {
    std::string root = std::string(1, d) + ":\\";
    if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED) continue;
    DWORD a = GetFileAttributesA((root + "QX7LOG").c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) folder = root + "QX7LOG";
  }
  if (folder.empty()) {
    char windows[MAX_PATH] = "C";
    GetWindowsDirectoryA(windows, sizeof windows);
    folder = std::string(1, windows[0]) + ":\\QX7LOG";
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  run.logPath = folder + "\\QX7.LOG";
  run.log = CreateFileA(run.logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (run.log == INVALID_HANDLE_VALUE) {
    run.logError = GetLastError();
    return;
  }
  SetFilePointer(run.log, 0, nullptr, FILE_END);
  if (!opening) return;
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char header[96];
  std::snprintf(header, sizeof header, "===== QX7 uninstall log opened %04u-%02u-%02u %02u:%02u:%02u =====", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  WriteLog(run, header);
}

[[noreturn]] void Finish(Run& run, DWORD code) {
  if (run.log != INVALID_HANDLE_VALUE) CloseHandle(run.log);
  run.log = INVALID_HANDLE_VALUE;
  if (run.messages) FreeLibrary(run.messages);
  run.messages = nullptr;
  ExitProcess(code);
}

constexpr UINT kStopBox = 0x00000010;         // MB_OK | MB_ICONSTOP
constexpr UINT kInformationBox = 0x00000040;  // MB_OK | MB_ICONINFORMATION

// Unless silent, the user sees what the log says at the end of a run.
void Tell(Run& run, DWORD number, const std::vector<std::string>& args, UINT style) {
  if (!run.silent) DoMsgBox(Message(run, number, args).c_str(), "QX7", style);
}

[[noreturn]] void Stop(Run& run, DWORD number, const std::vector<std::string>& args = {}) {
  Log(run, number, args);
  if (number != kCancelledMessage) Tell(run, number, args, kStopBox);
  Finish(run, number);
}

[[noreturn]] void EndWithErrors(Run& run) {
  Log(run, kEndedWithErrorsMessage);
  Tell(run, kEndedWithErrorsMessage, {}, kStopBox);
  Finish(run, run.firstFailure);
}

// ---- registry -----------------------------------------------------------------------------

// A read that failed other than by what it looked for being absent: the removal cannot
// tell what is there, so the run ends as failed and a second run looks again. The program
// has one thread; the first such failure is kept here for the run to report.
struct UnreadFailure {
  std::string what;
  DWORD code = 0;
};
UnreadFailure unread;

bool Absent(LONG rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

void NoteRead(LONG rc, const std::string& what) {
  if (rc == ERROR_SUCCESS || Absent(rc) || unread.code != 0) return;
  unread = {what, static_cast<DWORD>(rc)};
}

bool ReadDword(HKEY root, const std::string& key, const char* name, DWORD& value) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k);
  NoteRead(rc, key);
  if (rc != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof value, v = 0;
  rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  NoteRead(rc, key + "\\" + name);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || size != sizeof v) return false;
  value = v;
  return true;
}

bool ReadText(HKEY root, const std::string& key, const char* name, std::string& value, DWORD* typeOut = nullptr) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k);
  NoteRead(rc, key);
  if (rc != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  rc = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
  std::vector<char> buffer(size + 2, '\0');
  if (rc == ERROR_SUCCESS) {
    DWORD got = size;
    rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
  }
  NoteRead(rc, key + "\\" + name);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return false;
  value.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  if (typeOut) *typeOut = type;
  return true;
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k);
  NoteRead(rc, key);
  if (rc != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::vector<std::string> SubKeys(HKEY root, const std::string& key) {
  std::vector<std::string> names;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &k);
  NoteRead(rc, key);
  if (rc != ERROR_SUCCESS) return names;
  char name[MAX_PATH];
  for (DWORD i = 0; (rc = RegEnumKeyA(k, i, name, sizeof name)) == ERROR_SUCCESS; ++i) names.push_back(name);
  if (rc != ERROR_NO_MORE_ITEMS) NoteRead(rc, key);
  RegCloseKey(k);
  return names;
}

std::vector<std::string> ValueNames(HKEY root, const std::string& key) {
  std::vector<std::string> names;
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k);
  NoteRead(rc, key);
  if (rc != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH];
    DWORD size = sizeof name;
    rc = RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      if (rc != ERROR_NO_MORE_ITEMS) NoteRead(rc, key);
      break;
    }
    names.emplace_back(name, size);
  }
  RegCloseKey(k);
  return names;
}

// Deletes key and everything below it. A key already gone is no failure.
bool DeleteTree(Run& run, HKEY root, const std::string& key) {
  for (const std::string& sub : SubKeys(root, key))
    if (!DeleteTree(run, root, key + "\\" + sub)) return false;
  LONG rc = RegDeleteKeyA(root, key.c_str());
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return true;
  Failed(run, kRegistryFailedMessage, {"DELETE", key, Decimal(static_cast<DWORD>(rc))});
  return false;
}

// Deletes key when it holds neither values nor subkeys; false when that fails.
bool DeleteIfEmpty(Run& run, HKEY root, const std::string& key) {
  if (!KeyExists(root, key) || !SubKeys(root, key).empty() || !ValueNames(root, key).empty()) return true;
  return DeleteTree(run, root, key);
}

bool SetDword(Run& run, const std::string& key, const char* name, DWORD value) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, &k);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
  }
  if (rc == ERROR_SUCCESS) return true;
  Failed(run, kRegistryFailedMessage, {"SET VALUE", key + "\\" + name, Decimal(static_cast<DWORD>(rc))});
  return false;
}

bool DeleteValue(Run& run, HKEY root, const std::string& key, const std::string& name) {
  HKEY k = nullptr;
  LONG rc = RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &k);
  if (rc == ERROR_SUCCESS) {
    rc = RegDeleteValueA(k, name.c_str());
    RegCloseKey(k);
  }
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return true;
  Failed(run, kRegistryFailedMessage, {"DELETE VALUE", key + "\\" + name, Decimal(static_cast<DWORD>(rc))});
  return false;
}

void ReportUnread(Run& run) {
  if (unread.code == 0) return;
  Failed(run, kReadFailedMessage, {unread.what, Decimal(unread.code)});
  unread = {};
}

// ---- files --------------------------------------------------------------------------------

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Whether path lies inside folder (or is it), without case.
bool Inside(const std::string& path, const std::string& folder) {
  if (path.size() < folder.size() || !SameName(path.substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '\\';
}

std::string Under(const Run& run, const std::string& relative) { return product::JoinPath(run.productDir, relative); }

void NoteFolder(Run& run, const std::string& path) {
  std::string folder = product::ParentPath(path);
  if (!folder.empty()) run.folders.push_back(folder);
}

std::string MessageLibrary(const Run& run) { return product::JoinPath(product::ParentPath(run.self), "QX7IMSG.DLL"); }

// Deletes a file; one already gone is no failure.
bool RemoveFile(Run& run, const std::string& path) {
  if (DeleteFileA(path.c_str())) {
    NoteFolder(run, path);
    return true;
  }
  DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
  Failed(run, kFileFailedMessage, {path, ErrorText(e)});
  return false;
}

bool LastWrite(const std::string& path, ULONGLONG& when) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  FILETIME written{};
  BOOL ok = GetFileTime(f, nullptr, nullptr, &written);
  CloseHandle(f);
  if (!ok) return false;
  when = (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return true;
}

std::vector<std::string> ReadLines(const std::string& path, bool& read) {
  std::vector<std::string> lines;
  std::string text;
  DWORD e = product::ReadTextFile(path, text);
  read = e == ERROR_SUCCESS;
  NoteRead(static_cast<LONG>(e), path);
  if (!read) return lines;
  for (std::string_view line : product::SplitLines(text))
    if (!line.empty()) lines.emplace_back(line);
  return lines;
}

// The configuration files a user edits: the client configuration, copied once and never
// replaced, is changed when it was written after its component's list; the system
// configuration, a copy of its class's template, when it is none of the templates.
bool ChangedByUser(Run& run, const std::string& relative, const std::string& listPath) {
  if (SameName(relative, kClientConfiguration)) {
    ULONGLONG file = 0, list = 0;
    return LastWrite(Under(run, relative), file) && LastWrite(listPath, list) && file > list;
  }
  if (SameName(relative, product::kSystemConfigName)) {
    std::string text;
    if (product::ReadTextFile(Under(run, relative), text) != ERROR_SUCCESS) return false;
    for (const char* name : kConfigurationTemplates) {
      std::string original;
      if (product::ReadTextFile(Under(run, name), original) == ERROR_SUCCESS && original == text) return false;
    }
    return true;
  }
  return false;
}

// ---- what is installed --------------------------------------------------------------------

InstalledProduct ReadInstalled() {
  InstalledProduct p;
  for (int r = 0; r < kCatalogueComponentCount; ++r) {
    DWORD count = 0;
    if (ReadDword(HKEY_LOCAL_MACHINE, std::string(kComponentsKey) + "\\" + kCatalogueComponents[r].description,
                  "RefCount", count))
      p.counts[r] = count;
  }
  for (int e = 0; e < kCatalogueEditionCount; ++e) {
    if (e == kWebConnectionRow) continue;
    const std::string key = std::string(kProductKey) + "\\" + kCatalogueEditions[e].name + "\\CurrentVersion";
    if (!KeyExists(HKEY_LOCAL_MACHINE, key)) continue;
    p.installed[e] = true;
    for (const std::string& value : ValueNames(HKEY_LOCAL_MACHINE, key + "\\Components"))
      for (int r = 0; r < product::kFirstAdditionalRow; ++r)
        if (SameName(value, kCatalogueComponents[r].description)) p.listed[e] |= CatalogueBit(r);
  }
  // The Web Connection is known by its own component only.
  p.installed[kWebConnectionRow] = p.counts[0] > 0;
  return p;
}

// A removal cut short leaves the list of a component it had already uncounted.
bool Unfinished(const Run& run, const InstalledProduct& installed) {
  for (int r = 0; r < kCatalogueComponentCount; ++r)
    if (installed.counts[r] == 0 && Exists(Under(run, kCatalogueComponents[r].fileList))) return true;
  return false;
}

std::string EditionNames(uint32_t mask, const std::array<bool, kCatalogueEditionCount>& among) {
  std::string names;
  for (int e = 0; e < kCatalogueEditionCount; ++e) {
    if (!(mask & (1u << e)) || !among[e]) continue;
    if (!names.empty()) names += ", ";
    names += kCatalogueEditions[e].name;
  }
  return names;
}

// ---- the product's programs and libraries -------------------------------------------------

// Runs a product program and waits for it; its exit code, or the start's error.
bool RunProgram(const std::string& program, const std::string& arguments, const std::string& folder, DWORD& code) {
  std::string line = "\"" + program + "\" " + arguments;
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      folder.c_str(), &startup, &info)) {
    code = GetLastError();
    return false;
  }
  bool ok = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code);
  if (!ok) code = GetLastError();
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return ok;
}

// The Start menu's programs folder, from the product's own library. A library that is
// there and does not answer is a failure, and keeps itself for a second run.
void FindStartFolder(Run& run) {
  const std::string path = Under(run, "INSTALL\\SHORTCUT.DLL");
  if (run.programManager || !Exists(path)) return;
  HMODULE library = LoadLibraryA(path.c_str());
  using GetStartPathProc = LONG(WINAPI*)(LPSTR, BOOL);
  auto entry = library ? reinterpret_cast<GetStartPathProc>(
                             reinterpret_cast<void (*)()>(GetProcAddress(library, "GetStartPath")))
                       : nullptr;
  char folder[MAX_PATH] = "";
  LONG rc = entry ? entry(folder, run.windows95 ? TRUE : FALSE) : static_cast<LONG>(GetLastError());
  if (library) FreeLibrary(library);
  if (entry && rc == 0) {
    run.startFolder = folder;
    return;
  }
  Failed(run, kLinksFailedMessage, {path + " (" + ErrorText(static_cast<DWORD>(rc)) + ")"});
  run.linksLeft = true;
}

// The performance counters go with the last engine edition (Windows NT).
void RemoveCounters(Run& run) {
  DWORD code = 0;
  const std::string program = Under(run, "BIN\\QX7PERFI.EXE");
  if (!Exists(program)) return;
  // Nothing else is removed before the counters are: a second run needs the program.
  if (!RunProgram(program, "/u", Under(run, "BIN"), code) || code != 0) Stop(run, kCountersFailedMessage, {Decimal(code)});
  // What QX7PERFI.EXE /i made around the counters: the service key it created, and the
  // counter texts' keys when they were made for the product alone and hold nothing now.
  DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, kCountersServiceKey);
  const std::string texts = std::string(kPerflibKey) + "\\009";
  std::string counter, help;
  ReadText(HKEY_LOCAL_MACHINE, texts, "Counter", counter);
  ReadText(HKEY_LOCAL_MACHINE, texts, "Help", help);
  DWORD last = 0;
  bool lastRead = ReadDword(HKEY_LOCAL_MACHINE, kPerflibKey, "Last Counter", last);
  if (counter.empty() && help.empty() && (!lastRead || last <= 1) && SubKeys(HKEY_LOCAL_MACHINE, kPerflibKey).size() <= 1) {
    std::vector<std::string> values = ValueNames(HKEY_LOCAL_MACHINE, kPerflibKey);
    bool onlyIndices = std::all_of(values.begin(), values.end(), [](const std::string& v) {
      return SameName(v, "Last Counter") || SameName(v, "Last Help");
    });
    std::vector<std::string> textValues = ValueNames(HKEY_LOCAL_MACHINE, texts);
    bool onlyTexts = std::all_of(textValues.begin(), textValues.end(), [](const std::string& v) {
      return SameName(v, "Counter") || SameName(v, "Help");
    });
    if (onlyIndices && onlyTexts && SubKeys(HKEY_LOCAL_MACHINE, texts).empty()) DeleteTree(run, HKEY_LOCAL_MACHINE, kPerflibKey);
  }
  Log(run, kCountersRemovedMessage);
}

// One use of the ODBC driver goes back; all of them when its component goes. The driver's
// files go with its last use.
void RemoveOdbcUse(Run& run, bool last) {
  const std::string driverKey = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kOdbcDriver;
  if (!KeyExists(HKEY_LOCAL_MACHINE, driverKey)) return;
  DWORD uses = 1;
  ReadDword(HKEY_LOCAL_MACHINE, driverKey, "UsageCount", uses);
  if (!last && uses <= 1) return;  // the editions left still use it
  std::string driverFile, setupFile;
  ReadText(HKEY_LOCAL_MACHINE, driverKey, "Driver", driverFile);
  ReadText(HKEY_LOCAL_MACHINE, driverKey, "Setup", setupFile);
  // Files not known are files the registration's removal would orphan.
  if (unread.code != 0) {
    ReportUnread(run);
    EndWithErrors(run);
  }
  HMODULE library = LoadLibraryA(Under(run, "BIN\\odbccp32.dll").c_str());
  auto remove = library ? reinterpret_cast<SQLRemoveDriverProc>(
                              reinterpret_cast<void (*)()>(GetProcAddress(library, "SQLRemoveDriver")))
                        : nullptr;
  // The driver's use goes back before its component's count: a run stopped here leaves
  // both for a second run.
  if (!remove) {
    DWORD e = GetLastError();
    if (library) FreeLibrary(library);
    Stop(run, kFileFailedMessage, {Under(run, "BIN\\odbccp32.dll"), ErrorText(e)});
  }
  // At the last use the files go first: a run stopped then keeps the registration, by
  // which a second run finds them again.
  if (last) {
    for (const std::string& file : {driverFile, setupFile}) {
      if (!file.empty() && !RemoveFile(run, file)) {
        FreeLibrary(library);
        EndWithErrors(run);
      }
    }
  }
  DWORD left = uses;
  do {
    if (!remove(kOdbcDriver, FALSE, &left)) {
      DWORD e = GetLastError();
      FreeLibrary(library);
      Stop(run, kRegistryFailedMessage, {"DELETE", driverKey, Decimal(e)});
    }
  } while (last && left > 0);
  FreeLibrary(library);
  Log(run, kOdbcMessage, {kOdbcDriver, Decimal(left)});
  if (left == 0)
    for (const char* key : kOdbcKeys) DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, key);
}

// Shared system files (the C runtime, the SNA libraries and device drivers) stay: the setup
// puts them where other programs find them, replaces none by an older one and counts no use
// of them, so nothing tells that no other program needs them. Each one found is named.
void KeepSharedFiles(Run& run, bool withSna) {
  char windows[MAX_PATH] = "", system[MAX_PATH] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  GetSystemDirectoryA(system, sizeof system);
  std::vector<std::string> paths;
  for (const char* name : kSharedFiles) {
    if (!withSna && std::strcmp(name, "msvcrt20.dll") != 0) continue;
    for (const char* folder : {windows, system}) paths.push_back(product::JoinPath(folder, name));
  }
  if (withSna && !run.windows95)
    for (const char* name : kSnaDrivers) paths.push_back(product::JoinPath(product::JoinPath(system, "DRIVERS"), name));
  for (const std::string& path : paths)
    if (Exists(path)) Log(run, kSharedFileMessage, {path});
}

// ---- instances, links, environment --------------------------------------------------------

// The default instance goes when its folder holds nothing but the instance's own files;
// any other instance, and one that holds databases, stays and is named.
void RemoveInstances(Run& run) {
  for (const std::string& name : SubKeys(HKEY_LOCAL_MACHINE, kInstancesKey)) {
    const std::string key = std::string(kInstancesKey) + "\\" + name;
    std::string folder;
    if (!ReadText(HKEY_LOCAL_MACHINE, key, "Path", folder)) folder = Under(run, name);
    bool databases = !SameName(name, kDefaultInstance);
    WIN32_FIND_DATAA found{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::string entry = found.cFileName;
        if (entry == "." || entry == "..") continue;
        bool own = false;
        for (const char* f : kInstanceFiles) own = own || SameName(entry, f);
        if (!own || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) databases = true;
      } while (FindNextFileA(find, &found));
      FindClose(find);
    }
    if (databases) {
      Log(run, kInstanceKeptMessage, {name, folder});
      continue;
    }
    // The entry goes last: by it a second run finds what the first could not remove.
    bool removed = true;
    for (const char* f : kInstanceFiles) removed = RemoveFile(run, product::JoinPath(folder, f)) && removed;
    if (removed && !RemoveDirectoryA(folder.c_str()) && !Absent(static_cast<LONG>(GetLastError()))) {
      Failed(run, kFileFailedMessage, {folder, ErrorText(GetLastError())});
      removed = false;
    }
    if (removed && DeleteTree(run, HKEY_LOCAL_MACHINE, key)) Log(run, kInstanceRemovedMessage, {name});
  }
  DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, kInstancesKey);
}

// A path the link names, without quotes and arguments after it.
std::string FirstPath(std::string text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  text = text.substr(first);
  if (text[0] == '"') {
    size_t end = text.find('"', 1);
    return text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return text.substr(0, text.find(' '));
}

// The product's links in the Start menu (a link whose program, argument or working folder
// lies in the product directory): all of them when nothing is left, else those whose
// program or argument file is gone. Folders left empty go too.
// Reads a link's program, first argument and working folder; the failing call's code.
HRESULT ReadLink(const std::string& link, std::string& target, std::string& arguments, std::string& working) {
  IShellLinkA* shell = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&shell));
  if (hr < 0 || !shell) return hr < 0 ? hr : E_FAIL;
  IPersistFile* file = nullptr;
  hr = shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (hr >= 0 && file) {
    WCHAR wide[MAX_PATH];
    hr = MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH) > 0 ? S_OK : E_FAIL;
    if (hr >= 0) hr = file->Load(wide, STGM_READ);
    char text[MAX_PATH] = "";
    if (hr >= 0) hr = shell->GetPath(text, sizeof text, nullptr, 0);
    if (hr >= 0) target = FirstPath(text);
    text[0] = '\0';
    if (hr >= 0) hr = shell->GetArguments(text, sizeof text);
    if (hr >= 0) arguments = FirstPath(text);
    text[0] = '\0';
    if (hr >= 0) hr = shell->GetWorkingDirectory(text, sizeof text);
    if (hr >= 0) working = text;
    file->Release();
  } else if (hr >= 0) {
    hr = E_FAIL;
  }
  shell->Release();
  return hr;
}

// The entries of folder that match pattern (FindFirstFileA's), directories or files; a
// listing that fails part-way is a failure.
std::vector<WIN32_FIND_DATAA> List(Run& run, const std::string& folder, const std::string& pattern) {
  std::vector<WIN32_FIND_DATAA> entries;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_NO_MORE_FILES) {
      Failed(run, kFileFailedMessage, {folder, ErrorText(e)});
      run.linksLeft = true;
    }
    return entries;
  }
  do entries.push_back(found);
  while (FindNextFileA(find, &found));
  DWORD e = GetLastError();
  FindClose(find);
  if (e != ERROR_NO_MORE_FILES) {
    Failed(run, kFileFailedMessage, {folder, ErrorText(e)});
    run.linksLeft = true;
  }
  return entries;
}

// The product's links in the Start menu (a link whose program, argument or working folder
// lies in the product directory): all of them when nothing is left, else those whose
// program or argument file is gone. Folders left empty go too. A link that cannot be read
// or deleted is a failure, and SHORTCUT.DLL stays for a second run.
void RemoveLinks(Run& run, bool all) {
  if (run.startFolder.empty()) return;
  if (HRESULT hr = CoInitialize(nullptr); hr < 0) {
    Failed(run, kLinksFailedMessage, {"CoInitialize (" + ErrorText(static_cast<DWORD>(hr)) + ")"});
    run.linksLeft = true;
    return;
  }
  for (const WIN32_FIND_DATAA& group : List(run, run.startFolder, "*")) {
    std::string name = group.cFileName;
    if (name == "." || name == ".." || !(group.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const std::string folder = run.startFolder + "\\" + name;
    unsigned removed = 0;
    for (const WIN32_FIND_DATAA& entry : List(run, folder, "*.lnk")) {
      const std::string link = folder + "\\" + entry.cFileName;
      std::string target, arguments, working;
      if (HRESULT hr = ReadLink(link, target, arguments, working); hr < 0) {
        Failed(run, kFileFailedMessage, {link, ErrorText(static_cast<DWORD>(hr))});
        run.linksLeft = true;
        continue;
      }
      bool targetOurs = Inside(target, run.productDir), argumentOurs = Inside(arguments, run.productDir);
      if (!targetOurs && !argumentOurs && !Inside(working, run.productDir)) continue;
      bool gone = (targetOurs && !Exists(target)) || (argumentOurs && !Exists(arguments));
      if (!(all || gone)) continue;
      if (RemoveFile(run, link)) ++removed;
      else run.linksLeft = true;
    }
    if (removed > 0) {
      Log(run, kLinksRemovedMessage, {Decimal(removed), folder});
      if (!RemoveDirectoryA(folder.c_str()) && GetLastError() != ERROR_DIR_NOT_EMPTY) {
        Failed(run, kFileFailedMessage, {folder, ErrorText(GetLastError())});
        run.linksLeft = true;
      }
    }
  }
  CoUninitialize();
}

HDDEDATA CALLBACK NoDdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// Windows NT 3.x: the product's Program Manager groups (the program group and the books'),
// named by the dialog library's strings 16 and 21, go whole by one DDE command each.
void RemoveProgramManagerGroups(Run& run) {
  HMODULE strings = LoadLibraryA(Under(run, "INSTALL\\mscuistf.dll").c_str());
  if (!strings) return;
  std::vector<std::string> groups;
  for (UINT id : {16u, 21u}) {
    char name[256] = "";
    if (LoadStringA(strings, id, name, sizeof name) > 0) groups.push_back(name);
  }
  FreeLibrary(strings);
  DWORD instance = 0;
  if (DdeInitializeA(&instance, NoDdeCallback, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0) != DMLERR_NO_ERROR) {
    Failed(run, kLinksFailedMessage, {"Progman"});
    return;
  }
  HSZ progman = DdeCreateStringHandleA(instance, "Progman", CP_WINANSI);
  HCONV conversation = progman ? DdeConnect(instance, progman, progman, nullptr) : nullptr;
  if (!conversation) {
    Failed(run, kLinksFailedMessage, {"Progman"});
  } else {
    for (const std::string& group : groups) {
      std::string command = "[DeleteGroup(" + group + ", 1)]";
      DWORD result = 0;
      // A group that is not there is no failure: Program Manager's answer is not looked at.
      DdeClientTransaction(reinterpret_cast<LPBYTE>(command.data()), static_cast<DWORD>(command.size() + 1),
                           conversation, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &result);
      Log(run, kGroupRemovedMessage, {group});
    }
    DdeDisconnect(conversation);
  }
  if (progman) DdeFreeStringHandle(instance, progman);
  DdeUninitialize(instance);
}

// The product's entries of a list value; true when the value changed.
bool TakeBackEntries(const Run& run, const ListVariable& variable, const std::string& cdBooks, std::string& value) {
  bool changed = false;
  std::vector<std::string> entries;
  for (const char* folder : variable.folders) entries.push_back(Under(run, folder));
  if (!cdBooks.empty() && SameName(variable.name, "BOOKSHELF")) entries.push_back(cdBooks);
  for (const std::string& entry : entries) {
    while (auto cut = product::TakeBackListEntry(value, entry)) {
      value = *cut;
      changed = true;
    }
  }
  return changed;
}

// The books' folder on the installation CD when the books were used from it: the
// BOOKSHELF entry that ends in \BOOKS\INF.
std::string CdBooksEntry(const std::string& bookshelf) {
  size_t start = 0;
  while (start <= bookshelf.size()) {
    size_t end = bookshelf.find(';', start);
    std::string item = Trim(bookshelf.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string upper = UpperAscii(item);
    if (upper.size() > 10 && upper.compare(upper.size() - 10, 10, "\\BOOKS\\INF") == 0) return item;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

bool DocsFromMedium() {
  DWORD v = 0;
  return ReadDword(HKEY_LOCAL_MACHINE, std::string(kComponentsKey) + "\\" + kCatalogueComponents[kRowDocs].description,
                   "CDROM", v);
}

// The product's entries of the list variables go first and QX7PATH, which tells a later
// run where the product lived, goes last: a run cut short in between leaves what a second
// run needs to finish.
void RemoveNtEnvironment(Run& run, bool docsFromMedium) {
  std::string path;
  bool ours = !ReadText(HKEY_LOCAL_MACHINE, kEnvironmentKey, "QX7PATH", path) || SameName(path, run.productDir);
  bool ok = true;
  const std::vector<std::string> names = ValueNames(HKEY_LOCAL_MACHINE, kEnvironmentKey);
  for (const std::string& name : names) {
    for (const ListVariable& variable : kListVariables) {
      if (!SameName(name, variable.name)) continue;
      std::string value;
      DWORD type = REG_SZ;
      if (!ReadText(HKEY_LOCAL_MACHINE, kEnvironmentKey, name.c_str(), value, &type)) continue;
      std::string cd = docsFromMedium ? CdBooksEntry(value) : "";
      if (!TakeBackEntries(run, variable, cd, value)) continue;
      if (value.empty()) {
        ok = DeleteValue(run, HKEY_LOCAL_MACHINE, kEnvironmentKey, name) && ok;
        continue;
      }
      HKEY k = nullptr;
      LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_SET_VALUE, &k);
      if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
        RegCloseKey(k);
      }
      if (rc != ERROR_SUCCESS) {
        Failed(run, kRegistryFailedMessage,
               {"SET VALUE", std::string(kEnvironmentKey) + "\\" + name, Decimal(static_cast<DWORD>(rc))});
        ok = false;
      }
    }
  }
  // Another installation's variables are not the product's to take.
  if (!ours) return;
  for (const std::string& name : names)
    for (const char* whole : kWholeVariables)
      if (SameName(name, whole) && !SameName(name, "QX7PATH"))
        ok = DeleteValue(run, HKEY_LOCAL_MACHINE, kEnvironmentKey, name) && ok;
  if (ok) ok = DeleteValue(run, HKEY_LOCAL_MACHINE, kEnvironmentKey, "QX7PATH");
  if (ok) Log(run, kEnvironmentRemovedMessage);
}

// ---- Windows 95 boot files ----------------------------------------------------------------

struct TextLines {
  std::vector<std::string> lines;  // without their line ends
  std::string end = "\r\n";        // the line end the file uses
};

bool ReadBootFile(const std::string& path, TextLines& file, bool& exists) {
  std::string text;
  DWORD e = product::ReadTextFile(path, text);
  exists = e == ERROR_SUCCESS;
  if (!exists) return e == ERROR_FILE_NOT_FOUND;
  if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) file.end = "\n";
  for (std::string_view line : product::SplitLines(text)) file.lines.emplace_back(line);
  return true;
}

std::string JoinLines(const TextLines& file) {
  std::string text;
  for (const std::string& line : file.lines) text += line + file.end;
  return text;
}

// A setting line "[SET ]NAME=VALUE" or "NAME VALUE": its name, and where its value starts.
bool SettingLine(const std::string& line, std::string& name, size_t& valueAt) {
  size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  std::string upper = UpperAscii(line.substr(at, 4));
  if (upper == "REM " || upper == "REM") return false;
  if (upper == "SET ") at = line.find_first_not_of(' ', at + 4);
  if (at == std::string::npos) return false;
  size_t nameEnd = line.find_first_of(" =", at);
  if (nameEnd == std::string::npos) return false;
  name = UpperAscii(line.substr(at, nameEnd - at));
  size_t eq = line.find('=', at);
  valueAt = eq != std::string::npos ? eq + 1 : nameEnd;
  valueAt = line.find_first_not_of(' ', valueAt);
  if (valueAt == std::string::npos) valueAt = line.size();
  return true;
}

// AUTOEXEC.BAT without the product's lines and entries; other lines stay as written. The
// setup rewrote the lines it merged into in upper case: a line that comes back to one of
// its backup's (saved) but for case takes the backup's spelling.
bool EditAutoexec(const Run& run, TextLines& file, const TextLines& saved) {
  bool changed = false;
  std::vector<std::string> kept;
  std::string bookshelf;
  for (const std::string& line : file.lines) {
    std::string name;
    size_t at = 0;
    if (SettingLine(line, name, at) && name == "BOOKSHELF") bookshelf = line.substr(at);
  }
  const std::string cd = DocsFromMedium() ? CdBooksEntry(bookshelf) : "";
  for (const std::string& line : file.lines) {
    std::string name;
    size_t at = 0;
    if (!SettingLine(line, name, at)) {
      kept.push_back(line);
      continue;
    }
    std::string value = line.substr(at);
    bool whole = false;
    for (const char* w : kWholeVariables) whole = whole || name == w;
    if (whole && (name != "QX7PATH" || SameName(Trim(value), run.productDir))) {
      changed = true;
      continue;
    }
    const ListVariable* list = nullptr;
    for (const ListVariable& v : kListVariables)
      if (name == v.name) list = &v;
    if (list && TakeBackEntries(run, *list, cd, value)) {
      changed = true;
      std::string trimmed = Trim(value);
      // A line the setup added holds nothing else, or only the variable's old value.
      if (trimmed.empty() || SameName(trimmed, "%" + name + "%")) continue;
      std::string restored = line.substr(0, at) + value;
      for (const std::string& original : saved.lines)
        if (SameName(Trim(original), Trim(restored))) restored = original;
      kept.push_back(restored);
      continue;
    }
    kept.push_back(line);
  }
  file.lines = kept;
  return changed;
}

// The SHELL line the setup writes.
std::string ProductShellLine(const std::string& boot) {
  return "SHELL=" + boot + "COMMAND.COM " + boot + " /P /E:32768";
}

// Rewrites a boot file whole; false with the failure logged.
bool RewriteBootFile(Run& run, const std::string& path, const TextLines& file) {
  DWORD e = product::ReplaceTextFile(path, JoinLines(file));
  if (e == ERROR_SUCCESS) return true;
  Failed(run, kBootFileFailedMessage, {path, ErrorText(e)});
  return false;
}

void RestoreBootFiles(Run& run) {
  std::string boot;
  if (!ReadText(HKEY_LOCAL_MACHINE, std::string(kWindowsKey) + "\\Setup", "BootDir", boot) || boot.empty()) {
    Failed(run, kBootFileFailedMessage, {"BootDir", ErrorText(GetLastError())});
    return;
  }
  if (boot.back() != '\\') boot += '\\';
  const std::string autoexec = boot + "autoexec.bat", config = boot + "config.sys";
  // The setup's backups hold the lines from before the product; the uninstaller's own, taken
  // before it rewrites, are kept apart so that a run cut short leaves those for a second.
  const std::string autoexecBackup = boot + "autoexec.qx7", configBackup = boot + "config.qx7";
  const std::string autoexecOwn = boot + "autoexec.qxu", configOwn = boot + "config.qxu";
  TextLines autoLines, autoSaved, configLines, configSaved;
  bool autoExists = false, autoSavedExists = false, configExists = false, savedExists = false;
  if (!ReadBootFile(autoexec, autoLines, autoExists) || !ReadBootFile(autoexecBackup, autoSaved, autoSavedExists) ||
      !ReadBootFile(config, configLines, configExists) || !ReadBootFile(configBackup, configSaved, savedExists)) {
    Failed(run, kBootFileFailedMessage, {boot, ErrorText(GetLastError())});
    return;
  }
  bool autoChanged = autoExists && EditAutoexec(run, autoLines, autoSaved);

  // CONFIG.SYS: the setup's SHELL line goes back to the one its backup holds, or goes.
  bool configChanged = false;
  std::string savedShell;
  bool savedHasShell = false;
  for (const std::string& line : configSaved.lines) {
    std::string name;
    size_t at = 0;
    if (SettingLine(line, name, at) && name == "SHELL") {
      savedShell = line;
      savedHasShell = true;
    }
  }
  const std::string productShell = ProductShellLine(boot);
  std::vector<std::string> configKept;
  for (const std::string& line : configLines.lines) {
    if (SameName(Trim(line), productShell) && savedExists && !SameName(Trim(savedShell), productShell)) {
      configChanged = true;
      if (savedHasShell) configKept.push_back(savedShell);
      continue;
    }
    configKept.push_back(line);
  }
  configLines.lines = configKept;
  // A CONFIG.SYS the setup made for its SHELL line alone goes again.
  bool configMadeBySetup = configExists && !savedExists && configLines.lines.size() == 1 &&
                           SameName(Trim(configLines.lines[0]), productShell);

  // The backups first, as the setup takes them, so a failed rewrite loses nothing.
  bool backedUp = (!autoChanged || CopyFileA(autoexec.c_str(), autoexecOwn.c_str(), FALSE)) &&
                  (!(configChanged || configMadeBySetup) || CopyFileA(config.c_str(), configOwn.c_str(), FALSE));
  if (!backedUp) {
    Failed(run, kBootFileFailedMessage, {boot, ErrorText(GetLastError())});
    return;
  }
  bool ok = true;
  if (autoChanged) ok = RewriteBootFile(run, autoexec, autoLines) && ok;
  if (configMadeBySetup) {
    ok = RemoveFile(run, config) && ok;
  } else if (configChanged) {
    ok = RewriteBootFile(run, config, configLines) && ok;
  }
  if (!ok) return;
  // Once both files are as they were before the product, the backups are of no use.
  for (const std::string& backup : {autoexecOwn, configOwn, autoexecBackup, configBackup})
    if (!RemoveFile(run, backup)) return;
  Log(run, kBootFilesMessage, {boot});
  Log(run, kEnvironmentRemovedMessage);
}

// ---- the registration that goes with the last edition -------------------------------------

void RemoveService(Run& run) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  bool ok = manager != nullptr;
  if (manager) {
    SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (service) {
      if (!DeleteService(service)) ok = false;
      CloseServiceHandle(service);
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
      ok = false;
    }
    CloseServiceHandle(manager);
  }
  if (!ok) {
    Failed(run, kRegistryFailedMessage, {"DELETE SERVICE", kServiceName, Decimal(GetLastError())});
    return;
  }
  if (DeleteTree(run, HKEY_LOCAL_MACHINE, kEventSourceKey)) Log(run, kServiceRemovedMessage);
}

void RemoveShellEntries(Run& run) {
  for (const char* program : kAppPaths) {
    const std::string key = std::string(kWindowsKey) + "\\App Paths\\" + program;
    std::string target;
    if (ReadText(HKEY_LOCAL_MACHINE, key, "", target) && Inside(target, run.productDir)) DeleteTree(run, HKEY_LOCAL_MACHINE, key);
  }
  const std::string uninstall = std::string(kWindowsKey) + "\\Uninstall\\QX7";
  std::string command;
  if (ReadText(HKEY_LOCAL_MACHINE, uninstall, "UninstallString", command) && Inside(command, run.productDir))
    DeleteTree(run, HKEY_LOCAL_MACHINE, uninstall);
  // Windows NT 3.x has these keys only for what programs put there; 4.0 and Windows 95 keep
  // them as part of the system.
  if (run.programManager) {
    for (const char* key : {"\\App Paths", "\\Uninstall", ""}) DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, std::string(kWindowsKey) + key);
    DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows");
  }
}

// The Web Connection's directories that its own setup made, when they are empty.
std::vector<std::string> WebDirectories(Run& run) {
  std::vector<std::string> folders;
  std::string text;
  if (product::ReadTextFile(Under(run, "www\\setup.iss"), text) != ERROR_SUCCESS) return folders;
  for (std::string_view raw : product::SplitLines(text)) {
    // A CR that only blanks follow before the line feed goes too.
    std::string line = Trim(raw);
    if (!line.empty() && line.back() == '\r') line = Trim(line.substr(0, line.size() - 1));
    size_t eq = line.find('=');
    if (eq == std::string::npos || !SameName(Trim(line.substr(0, eq)), "szPath")) continue;
    std::string folder = Trim(line.substr(eq + 1));
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    folders.push_back(folder);
  }
  return folders;
}

// Every folder below folder, parents before their children.
void AllFolders(Run& run, const std::string& folder, std::vector<std::string>& out) {
  for (const WIN32_FIND_DATAA& entry : List(run, folder, "*")) {
    std::string name = entry.cFileName;
    if (name == "." || name == ".." || !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    out.push_back(folder + "\\" + name);
    AllFolders(run, out.back(), out);
  }
}

// Removes folders that are empty, deepest first, and their parents up to the product
// directory (itself included when everything goes).
void RemoveEmptyFolders(Run& run, std::vector<std::string> folders, bool productToo) {
  std::set<std::string> upper;
  std::vector<std::string> all;
  for (std::string folder : folders) {
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    for (std::string f = folder; Inside(f, run.productDir) || f == folder; f = product::ParentPath(f)) {
      if (f.size() <= 3 || (!productToo && SameName(f, run.productDir))) break;
      if (Inside(run.self, f)) break;  // the uninstaller's own folder goes after it has ended
      if (upper.insert(UpperAscii(f)).second) all.push_back(f);
      if (!Inside(f, run.productDir)) break;
    }
  }
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& f : all) {
    if (RemoveDirectoryA(f.c_str())) continue;
    // A folder that still holds something stays; any other refusal is a failure.
    DWORD e = GetLastError();
    if (e != ERROR_DIR_NOT_EMPTY && e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND)
      Failed(run, kFileFailedMessage, {f, ErrorText(e)});
  }
}

// Copies the uninstaller to the temp folder and starts the copy, which deletes this
// program and its folders once it has ended.
bool LeaveCleanup(Run& run) {
  char temp[MAX_PATH] = "";
  DWORD n = GetTempPathA(sizeof temp, temp);
  if (n == 0 || n >= sizeof temp) {
    Failed(run, kCleanupFailedMessage, {ErrorText(GetLastError())});
    return false;
  }
  std::string copy = product::JoinPath(temp, "~QX7UNIN.EXE");
  if (!CopyFileA(run.self.c_str(), copy.c_str(), FALSE)) {
    Failed(run, kCopyFailedMessage, {copy, ErrorText(GetLastError())});
    return false;
  }
  std::string line = "\"" + copy + "\" /cleanup \"" + run.self + "\" \"" + run.productDir + "\"";
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(copy.c_str(), buffer.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | NORMAL_PRIORITY_CLASS,
                      nullptr, temp, &startup, &info)) {
    Failed(run, kCleanupFailedMessage, {ErrorText(GetLastError())});
    DeleteFileA(copy.c_str());
    return false;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

// /cleanup PROGRAM DIRECTORY: the copy in the temp folder. Waits until the uninstaller has
// ended and its file can go, removes its folders up to the product directory when they are
// empty, and leaves its own file to the machine's next start.
[[noreturn]] void Cleanup(const std::string& program, const std::string& productDir, bool windows95) {
  // The catalogue goes with the uninstaller: what fails here is logged by number.
  Run run;
  OpenLog(run, false);
  // Its own file first, so that whatever it gets done the next start deletes it.
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof self);
  if (!windows95) {
    if (!MoveFileExA(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) Log(run, kFileFailedMessage, {self, ErrorText(GetLastError())});
  } else {
    char windows[MAX_PATH] = "", shortName[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    if (GetShortPathNameA(self, shortName, sizeof shortName) == 0) std::strcpy(shortName, self);
    const std::string wininit = product::JoinPath(windows, "WININIT.INI");
    std::string text;
    bool exists = product::ReadTextFile(wininit, text) == ERROR_SUCCESS;
    std::string upper = UpperAscii(text);
    std::string line = std::string("NUL=") + shortName + "\r\n";
    size_t section = upper.find("[RENAME]");
    if (section == std::string::npos) {
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      text += "[rename]\r\n" + line;
    } else {
      size_t after = text.find('\n', section);
      text.insert(after == std::string::npos ? text.size() : after + 1, line);
    }
    DWORD written = exists ? product::ReplaceTextFile(wininit, text) : product::WriteNewTextFile(wininit, text);
    if (written != ERROR_SUCCESS) Log(run, kFileFailedMessage, {self, ErrorText(written)});
  }
  bool deleted = false;
  DWORD e = 0;
  // The uninstaller may still show its last box: the copy waits up to ten minutes.
  for (int attempt = 0; attempt < 3000 && !deleted; ++attempt) {
    deleted = DeleteFileA(program.c_str()) || (e = GetLastError()) == ERROR_FILE_NOT_FOUND;
    if (!deleted) Sleep(200);
  }
  if (!deleted) Log(run, kFileFailedMessage, {program, ErrorText(e)});
  const std::string library = product::JoinPath(product::ParentPath(program), "QX7IMSG.DLL");
  if (!DeleteFileA(library.c_str()) && (e = GetLastError()) != ERROR_FILE_NOT_FOUND)
    Log(run, kFileFailedMessage, {library, ErrorText(e)});
  for (std::string f = product::ParentPath(program); Inside(f, productDir); f = product::ParentPath(f)) {
    if (!RemoveDirectoryA(f.c_str())) {
      e = GetLastError();
      if (e != ERROR_DIR_NOT_EMPTY) Log(run, kFileFailedMessage, {f, ErrorText(e)});
      break;
    }
    if (SameName(f, productDir)) break;
  }
  if (run.log != INVALID_HANDLE_VALUE) CloseHandle(run.log);
  ExitProcess(0);
}

// ---- the removal --------------------------------------------------------------------------

// The files the setup made from a listed one (product::FilePair tables).
std::vector<std::string> MadeFrom(const std::string& listed) {
  std::vector<std::string> made;
  auto add = [&](const auto& pairs) {
    for (const product::FilePair& p : pairs)
      if (SameName(listed, p.source)) made.push_back(p.destination);
  };
  add(product::kGatewayEngineFiles);
  add(product::kGatewaySingleUserEngineFiles);
  add(product::kWindows95Variants);
  add(product::kJavaSampleNames);
  return made;
}

void RemoveComponentFiles(Run& run, const InstalledProduct& before, const RemovalPlan& plan) {
  // Names another counted component still lists stay.
  std::set<std::string> counted;
  for (int r = 0; r < kCatalogueComponentCount; ++r) {
    if (plan.counts[r] == 0) continue;
    bool read = false;
    for (const std::string& name : ReadLines(Under(run, kCatalogueComponents[r].fileList), read))
      counted.insert(UpperAscii(name));
  }
  // Without every counted list a shared file could be taken for one nobody counts.
  if (unread.code != 0) {
    ReportUnread(run);
    EndWithErrors(run);
  }
  for (int r = 0; r < kCatalogueComponentCount; ++r) {
    if (plan.counts[r] > 0) continue;
    const std::string list = Under(run, kCatalogueComponents[r].fileList);
    bool read = false;
    std::vector<std::string> names = ReadLines(list, read);
    if (!read) continue;
    bool complete = true;
    for (const std::string& name : names) {
      if (counted.count(UpperAscii(name))) continue;
      const std::string path = Under(run, name);
      // This program and its message library are in use until it ends: the cleanup copy
      // deletes them then.
      if (SameName(path, run.self) || SameName(path, MessageLibrary(run))) continue;
      if (run.linksLeft && SameName(name, "INSTALL\\SHORTCUT.DLL")) {
        complete = false;
        continue;
      }
      bool template_ = false;
      for (const char* t : kConfigurationTemplates) template_ = template_ || SameName(name, t);
      if (run.systemConfigLeft && template_) {
        complete = false;
        continue;
      }
      if (ChangedByUser(run, name, list)) {
        Log(run, kFileChangedMessage, {path});
        continue;
      }
      complete = RemoveFile(run, path) && complete;
      for (const std::string& made : MadeFrom(name))
        if (!counted.count(UpperAscii(made))) complete = RemoveFile(run, Under(run, made)) && complete;
    }
    if (complete && RemoveFile(run, list) && before.counts[r] > 0)
      Log(run, kComponentRemovedMessage, {kCatalogueComponents[r].description});
  }
}

// Writes the plan's counts: keys of components at 0 go, the others get their new count;
// then the removed editions' keys.
// A component whose key could not be deleted keeps its count in plan, and so its files.
bool WriteCounts(Run& run, const InstalledProduct& before, RemovalPlan& plan, uint32_t removeMask) {
  bool ok = true;
  for (int r = 0; r < kCatalogueComponentCount; ++r) {
    if (before.counts[r] == plan.counts[r] && plan.counts[r] > 0) continue;
    const std::string key = std::string(kComponentsKey) + "\\" + kCatalogueComponents[r].description;
    if (plan.counts[r] == 0) {
      if (KeyExists(HKEY_LOCAL_MACHINE, key) && !DeleteTree(run, HKEY_LOCAL_MACHINE, key)) {
        plan.counts[r] = std::max<uint32_t>(before.counts[r], 1);
        ok = false;
      }
    } else {
      ok = SetDword(run, key, "RefCount", plan.counts[r]) && ok;
      Log(run, kComponentKeptMessage, {kCatalogueComponents[r].description, Decimal(plan.counts[r])});
    }
  }
  for (int e = 0; e < kCatalogueEditionCount; ++e) {
    if (!(removeMask & (1u << e))) continue;
    ok = DeleteTree(run, HKEY_LOCAL_MACHINE, std::string(kProductKey) + "\\" + kCatalogueEditions[e].name) && ok;
  }
  return ok;
}

bool IsAdministrator() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  std::vector<BYTE> buffer(size ? size : 1);
  bool admin = false;
  if (size && GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
      auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
      for (DWORD i = 0; i < groups->GroupCount && !admin; ++i) admin = EqualSid(groups->Groups[i].Sid, administrators);
      FreeSid(administrators);
    }
  }
  CloseHandle(token);
  return admin;
}

// A removal whose last step, starting the cleanup copy, failed: the product tree is gone,
// the uninstaller sits in the INSTALL folder of a product directory that holds no file list
// any more. It starts the copy now and ends; anything else is not installed.
void FinishOwnCleanup(Run& run) {
  const std::string folder = product::ParentPath(run.self);
  if (!SameName(folder.substr(folder.find_last_of('\\') + 1), "INSTALL")) return;
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\*.fls").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    return;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return;
  run.productDir = product::ParentPath(folder);
  if (!DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR") || !LeaveCleanup(run)) EndWithErrors(run);
  Log(run, kRemovedMessage, {run.productDir});
  Tell(run, kRemovedMessage, {run.productDir}, kInformationBox);
  Finish(run, 0);
}

int Uninstall(const std::vector<std::string>& words) {
  Run run;
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  bool versionRead = GetVersionExA(&version) != FALSE;
  run.windows95 = versionRead && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  run.programManager = versionRead && !run.windows95 && version.dwMajorVersion < 4;

  std::vector<std::string> codes;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (SameName(w, "/cleanup") && i + 2 < words.size()) Cleanup(words[i + 1], words[i + 2], run.windows95);
    if (SameName(w, "/s") || SameName(w, "-s")) run.silent = true;
    else codes.push_back(w);
  }
  char self[MAX_PATH] = "";
  DWORD selfLength = GetModuleFileNameA(nullptr, self, sizeof self);
  DWORD selfError = selfLength == 0 || selfLength >= sizeof self ? GetLastError() : 0;
  run.self = selfError == 0 ? self : "";
  OpenLog(run);
  run.messages = LoadLibraryA(MessageLibrary(run).c_str());
  if (run.messages)
    run.getMessage = reinterpret_cast<QX7IGetMsgProc>(reinterpret_cast<void (*)()>(GetProcAddress(run.messages, "QX7IGetMsg")));

  // Without its log a removal could not say what it did: nothing is removed then.
  if (run.log == INVALID_HANDLE_VALUE) Stop(run, kLogFailedMessage, {run.logPath, ErrorText(run.logError)});
  // Without its own path it could neither spare itself nor find its texts.
  if (run.self.empty()) Stop(run, kSelfUnknownMessage, {ErrorText(selfError)});
  if (!run.windows95 && !IsAdministrator()) Stop(run, kNotAdministratorMessage);
  std::string dir;
  if (!ReadText(HKEY_LOCAL_MACHINE, kProductKey, kPathValue, dir) || dir.empty()) {
    if (unread.code != 0) Stop(run, kReadFailedMessage, {unread.what, Decimal(unread.code)});
    FinishOwnCleanup(run);
    Stop(run, kNotInstalledMessage);
  }
  product::DropTrailingBackslash(dir);
  run.productDir = dir;
  InstalledProduct installed = ReadInstalled();

  uint32_t removeMask = 0;
  for (const std::string& code : codes) {
    int row = -1;
    for (int e = 0; e < kCatalogueEditionCount; ++e)
      if (*kCatalogueEditions[e].code && SameName(code, kCatalogueEditions[e].code)) row = e;
    if (row < 0) Stop(run, kUnknownEditionMessage, {code});
    if (!installed.installed[row]) {
      // An edition whose removal was cut short: its key went first, what is left of it is
      // finished now.
      if (!Unfinished(run, installed)) Stop(run, kEditionMissingMessage, {UpperAscii(code)});
      Log(run, kFinishingMessage, {UpperAscii(code)});
      continue;
    }
    removeMask |= 1u << row;
  }
  // The Runtime Kit, which has no code, comes with the Web Connection and goes with it.
  if (removeMask & (1u << kWebConnectionRow)) removeMask |= 1u << kRuntimeKitRow;
  if (codes.empty()) removeMask = (1u << kCatalogueEditionCount) - 1;
  const bool finishingOnly = !codes.empty() && removeMask == 0;
  bool anyInstalled = false;
  for (int e = 0; e < kCatalogueEditionCount; ++e) anyInstalled = anyInstalled || installed.installed[e];
  std::string names = anyInstalled ? EditionNames(removeMask, installed.installed) : std::string("QX7");
  if (finishingOnly || names.empty()) names = "QX7";

  // A running product holds its system library: nothing may be removed under it.
  HANDLE probe = CreateFileA(Under(run, "BIN\\qx7sys.dll").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
  } else if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED) {
    Stop(run, kInUseMessage);
  }
  if (!run.silent) {
    std::string question = Message(run, kConfirmMessage, {names, run.productDir});
    if (DoMsgBox(question.c_str(), "QX7", kYesNoQuestion) != kAnswerYes) Stop(run, kCancelledMessage);
  }
  Log(run, kRemovingMessage, {run.productDir, names});

  RemovalPlan plan = PlanRemoval(installed, removeMask);
  const bool everything = plan.nothingLeft;
  const bool docsFromMedium = DocsFromMedium();
  FindStartFolder(run);
  std::vector<std::string> webFolders;
  if (installed.installed[kWebConnectionRow] && !plan.remaining[kWebConnectionRow]) webFolders = WebDirectories(run);

  // The product's programs and libraries do their part while their files are still there.
  bool engineBefore = installed.installed[0] || installed.installed[1];
  bool engineAfter = plan.remaining[0] || plan.remaining[1];
  if (!run.windows95 && engineBefore && !engineAfter) RemoveCounters(run);
  if (installed.counts[kRowOdbc] > 0) RemoveOdbcUse(run, plan.counts[kRowOdbc] == 0);
  if (everything) RemoveInstances(run);

  // The system configuration is judged against its templates before they go.
  const std::string systemConfig = Under(run, product::kSystemConfigName);
  const bool systemConfigChanged = everything && Exists(systemConfig) && ChangedByUser(run, product::kSystemConfigName, "");

  // Nothing is uncounted unless what is installed could be read whole and the programs and
  // the driver gave back their part.
  ReportUnread(run);
  if (run.firstFailure != 0) EndWithErrors(run);

  // Counts first, then the files they counted. The links of a product that goes whole go
  // first, while the library that finds them is there; otherwise those whose files went.
  WriteCounts(run, installed, plan, removeMask);
  // The system configuration before its templates, which tell whether the user changed it.
  if (everything && Exists(systemConfig)) {
    if (systemConfigChanged) Log(run, kFileChangedMessage, {systemConfig});
    else if (!RemoveFile(run, systemConfig)) run.systemConfigLeft = true;
  }
  if (everything) RemoveLinks(run, true);
  if (everything && run.programManager) RemoveProgramManagerGroups(run);
  RemoveComponentFiles(run, installed, plan);
  if (!everything) RemoveLinks(run, false);

  if (everything) {
    if (run.windows95) RestoreBootFiles(run);
    else RemoveNtEnvironment(run, docsFromMedium);
    if (!run.windows95) RemoveService(run);
    RemoveShellEntries(run);
    KeepSharedFiles(run, installed.counts[kRowSna] > 0);
    if (installed.counts[kRowSna] > 0) {
      DeleteTree(run, HKEY_LOCAL_MACHINE, "SOFTWARE\\WALLDATA");
      DeleteTree(run, HKEY_CURRENT_USER, "SOFTWARE\\WALLDATA");
    }
    // Every empty folder of the product directory, also those an earlier run left.
    AllFolders(run, run.productDir, run.folders);
  }
  for (const std::string& f : webFolders) run.folders.push_back(f);
  RemoveEmptyFolders(run, run.folders, everything);
  for (const std::string& f : webFolders)
    if (product::DirectoryExists(f)) Log(run, kFolderKeptMessage, {f});
  ReportUnread(run);

  if (run.firstFailure != 0) EndWithErrors(run);
  if (everything) {
    // The product tree goes last but for the uninstaller itself: a run that stops before
    // leaves what a second run needs to find the product, and one that cannot start its
    // cleanup copy is finished by a second run from the same folder.
    bool ok = true;
    if (SubKeys(HKEY_LOCAL_MACHINE, kInstancesKey).empty()) {
      ok = DeleteTree(run, HKEY_LOCAL_MACHINE, kProductKey) && DeleteIfEmpty(run, HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR");
    } else {
      // A kept instance keeps its entry.
      ok = DeleteValue(run, HKEY_LOCAL_MACHINE, kProductKey, kPathValue) &&
           DeleteTree(run, HKEY_LOCAL_MACHINE, kComponentsKey);
    }
    if (!ok) EndWithErrors(run);
    Log(run, kRegistryRemovedMessage);
    if (Inside(run.self, run.productDir) && !LeaveCleanup(run)) EndWithErrors(run);
    Log(run, kRemovedMessage, {run.productDir});
    Tell(run, kRemovedMessage, {run.productDir}, kInformationBox);
  } else {
    uint32_t remainingMask = 0;
    for (int e = 0; e < kCatalogueEditionCount; ++e)
      if (plan.remaining[e]) remainingMask |= 1u << e;
    const std::vector<std::string> args{names, EditionNames(remainingMask, plan.remaining)};
    Log(run, kEditionsRemovedMessage, args);
    Tell(run, kEditionsRemovedMessage, args, kInformationBox);
  }
  Finish(run, run.firstFailure);
}

}  // namespace
}  // namespace qx7::uninstall

int ProgramMain(const char* commandLine) {
  qx7::uninstall::Uninstall(qx7::product::CommandWords(commandLine));
  ExitProcess(0);
}
