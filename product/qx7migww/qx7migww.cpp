// QX7MIGWW.EXE OLD NEW [/Q] [/R]: brings the instances found under the directory OLD to this
// product's level in the directory NEW.
//
// An instance is a folder of OLD holding an instance file INSTANCE.INI (made by QX7ICRT.EXE)
// whose Name is the folder's name. Every instance is checked before any is changed; then each
// is moved to NEW\NAME when OLD and NEW differ, its file gets Path=NEW\NAME and this
// product's Level (and with /R the Class of NEW's system configuration QX7SYSTM, for an
// engine added to a client machine), and its registry entry
// HKLM\SOFTWARE\ZOR\QX7\Instances\NAME gets the same Path and Level.
// /Q: quiet, no report. Without it the program appends its report (a line per instance and
// one with the result) to QX7MIGWW.LOG beside itself.
//
// Exit code 0, or the number of the message-library message that says why it refused or
// stopped (kMessages below, texts in medium/messages.txt); docs/product-programs.md lists them.
#include <string>
#include <vector>

#include "common/product_files.h"
#include "win32/win32.h"

namespace {

using namespace qx7::product;

// Results; each is a message number of the message library.
constexpr DWORD kMigrated = 0;
constexpr DWORD kBadCommandLine = 0x40000130;
constexpr DWORD kOldDirectoryMissing = 0x40000131;
constexpr DWORD kNewDirectoryMissing = 0x40000132;
constexpr DWORD kNoSystemClass = 0x40000133;
constexpr DWORD kInstanceInUse = 0x40000134;
constexpr DWORD kInstanceDamaged = 0x40000135;
constexpr DWORD kInstanceNewer = 0x40000136;
constexpr DWORD kInstanceNameTaken = 0x40000137;
constexpr DWORD kMigrationFailed = 0x40000138;

constexpr const char* kReportName = "QX7MIGWW.LOG";

struct Options {
  std::string oldDir, newDir;
  bool quiet = false, reclassify = false;
};

struct Instance {
  std::string name;     // as the folder is spelled
  std::string folder;   // OLD\NAME
  std::string level;    // the level the file gave
  std::string text;     // the instance file as read
};

// The report lines; written at the end unless the run is quiet.
class Report {
 public:
  explicit Report(bool quiet) : quiet_(quiet) {}
  void Line(const std::string& line) { lines_ += line + "\r\n"; }
  void Write() const {
    if (quiet_) return;
    char program[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    if (n == 0 || n >= sizeof program) return;
    std::string path = JoinPath(ParentPath(std::string(program, n)), kReportName);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) {
      DWORD written = 0;
      WriteFile(file, lines_.data(), static_cast<DWORD>(lines_.size()), &written, nullptr);
    }
    CloseHandle(file);
  }

 private:
  bool quiet_;
  std::string lines_;
};

std::string Hex(DWORD code) {
  char text[16];
  wsprintfA(text, "0x%08X", code);
  return text;
}

bool ParseOptions(const std::vector<std::string>& words, Options& options) {
  std::vector<std::string> dirs;
  for (const std::string& word : words) {
    if (!word.empty() && (word[0] == '/' || word[0] == '-')) {
      std::string option = UpperAscii(word.substr(1));
      if (option == "Q") options.quiet = true;
      else if (option == "R") options.reclassify = true;
      else return false;
    } else {
      dirs.push_back(word);
    }
  }
  if (dirs.size() != 2) return false;
  for (std::string& dir : dirs) DropTrailingBackslash(dir);
  options.oldDir = dirs[0];
  options.newDir = dirs[1];
  return !options.oldDir.empty() && !options.newDir.empty();
}

bool SameDirectory(const std::string& a, const std::string& b) {
  char fullA[MAX_PATH], fullB[MAX_PATH];
  DWORD na = GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
  DWORD nb = GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
  if (na == 0 || na >= sizeof fullA || nb == 0 || nb >= sizeof fullB) return SameName(a, b);
  char shortA[MAX_PATH], shortB[MAX_PATH];
  DWORD sa = GetShortPathNameA(fullA, shortA, sizeof shortA);
  DWORD sb = GetShortPathNameA(fullB, shortB, sizeof shortB);
  if (sa == 0 || sa >= sizeof shortA || sb == 0 || sb >= sizeof shortB) return SameName(fullA, fullB);
  return SameName(shortA, shortB);
}

// Opens the file for writing as the migration will; a running instance's database manager
// holds its instance file open, which gives ERROR_SHARING_VIOLATION.
DWORD OpenForUpdate(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return ERROR_SUCCESS;
}

// Reads and checks the instance in folder; kMigrated when it can be migrated.
DWORD CheckInstance(const Options& options, Instance& instance, Report& report) {
  const std::string path = JoinPath(instance.folder, kInstanceFileName);
  DWORD error = OpenForUpdate(path);
  if (error == ERROR_SUCCESS) error = ReadTextFile(path, instance.text);
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    report.Line(instance.name + ": in use");
    return kInstanceInUse;
  }
  if (error != ERROR_SUCCESS) {
    report.Line(instance.name + ": the instance file cannot be read (error " + std::to_string(error) + ")");
    return kInstanceDamaged;
  }
  IniText text(instance.text);
  std::string name;
  unsigned level[3], ours[3];
  ParseLevel(kProductLevel, ours);
  if (!text.Get("Instance", "Name", name) || !SameName(name, instance.name) || !ValidInstanceName(name) ||
      !text.Get("Instance", "Level", instance.level) || !ParseLevel(instance.level, level)) {
    report.Line(instance.name + ": the instance file does not name this instance and its level");
    return kInstanceDamaged;
  }
  if (CompareLevels(level, ours) > 0) {
    report.Line(instance.name + ": level " + instance.level + " is newer than " + kProductLevel);
    return kInstanceNewer;
  }
  if (!SameDirectory(options.oldDir, options.newDir) &&
      GetFileAttributesA(JoinPath(options.newDir, instance.name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    report.Line(instance.name + ": " + JoinPath(options.newDir, instance.name) + " exists already");
    return kInstanceNameTaken;
  }
  return kMigrated;
}

// The instances under oldDir, in the order the directory lists them.
std::vector<Instance> FindInstances(const std::string& oldDir) {
  std::vector<Instance> found;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(JoinPath(oldDir, "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    std::string name = data.cFileName;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..") continue;
    Instance instance;
    instance.name = name;
    instance.folder = JoinPath(oldDir, name);
    DWORD attributes = GetFileAttributesA(JoinPath(instance.folder, kInstanceFileName).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) found.push_back(instance);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

DWORD Register(const std::string& name, const std::string& folder) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, JoinPath(kInstancesKey, UpperAscii(name)).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
  rc = SetStringValue(key, "Path", folder);
  if (rc == ERROR_SUCCESS) rc = SetStringValue(key, "Level", kProductLevel);
  RegCloseKey(key);
  return static_cast<DWORD>(rc);
}

DWORD MigrateOne(const Options& options, bool moving, const std::string& className, const Instance& instance,
                 Report& report) {
  std::string folder = instance.folder;
  if (moving) {
    std::string to = JoinPath(options.newDir, instance.name);
    if (!MoveFileA(folder.c_str(), to.c_str())) return GetLastError();
    folder = to;
  }
  IniText text(instance.text);
  text.Set("Instance", "Path", folder);
  text.Set("Instance", "Level", kProductLevel);
  if (options.reclassify) text.Set("Instance", "Class", className);
  DWORD error = ReplaceTextFile(JoinPath(folder, kInstanceFileName), text.Text());
  if (error == ERROR_SUCCESS) error = Register(instance.name, folder);
  if (error == ERROR_SUCCESS)
    report.Line(instance.name + ": " + instance.folder + " level " + instance.level + " -> " + folder + " level " +
                kProductLevel + (options.reclassify ? ", class " + className : std::string()));
  return error;
}

DWORD Migrate(const Options& options, Report& report) {
  if (!DirectoryExists(options.oldDir)) {
    report.Line(options.oldDir + ": no such directory");
    return kOldDirectoryMissing;
  }
  if (!DirectoryExists(options.newDir)) {
    report.Line(options.newDir + ": no such directory");
    return kNewDirectoryMissing;
  }
  std::string className;
  if (options.reclassify && !SystemConfigurationClass(options.newDir, className)) {
    report.Line(JoinPath(options.newDir, kSystemConfigName) + ": names no class");
    return kNoSystemClass;
  }
  std::vector<Instance> instances = FindInstances(options.oldDir);
  for (Instance& instance : instances) {
    DWORD result = CheckInstance(options, instance, report);
    if (result != kMigrated) return result;
  }
  bool moving = !SameDirectory(options.oldDir, options.newDir);
  for (const Instance& instance : instances) {
    DWORD error = MigrateOne(options, moving, className, instance, report);
    if (error != ERROR_SUCCESS) {
      report.Line(instance.name + ": stopped by error " + std::to_string(error));
      return kMigrationFailed;
    }
  }
  if (instances.empty()) report.Line(options.oldDir + ": no instances");
  return kMigrated;
}

DWORD Run(const char* commandLine) {
  Options options;
  if (!ParseOptions(CommandWords(commandLine), options)) {
    Report report(options.quiet);
    report.Line(std::string("QX7MIGWW: bad command line: ") + commandLine);
    report.Line("result " + Hex(kBadCommandLine));
    report.Write();
    return kBadCommandLine;
  }
  Report report(options.quiet);
  report.Line("QX7MIGWW " + options.oldDir + " " + options.newDir + (options.reclassify ? " /R" : ""));
  DWORD result = Migrate(options, report);
  report.Line(result == kMigrated ? std::string("result 0") : "result " + Hex(result));
  report.Write();
  return result;
}

}  // namespace

int ProgramMain(const char* commandLine) {
  ExitProcess(Run(commandLine));
}
