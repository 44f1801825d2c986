#include "setup/files/system_files.h"

#include <string>
#include <vector>

#include "setup/base/crt_file.h"
#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "setup/files/odbc_driver.h"
#include "toolkit/detection.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kNotSharedMessage = 0x40000011;        // a shared file not installed
constexpr uint32_t kNoWindowsDirectoryMessage = 0x4000003A;
constexpr uint32_t kInstallingRuntimeMessage = 0x40000039;
constexpr uint32_t kInstalledMessage = 0x4000007A;
constexpr uint32_t kNewerKeptMessage = 0x4000007B;
constexpr uint32_t kDriverNotCopiedMessage = 0x4000011B;

// VerFindFileA's answer when the current copy is elsewhere and its directory did not fit.
constexpr DWORD kElsewhereTooLong = VFF_CURNEDEST | VFF_BUFFTOOSMALL;

// The causes of a failed forced install that are logged, one message each.
struct FailureCause {
  DWORD bits;  // all of them must be set
  uint32_t message;
};
constexpr FailureCause kFailureCauses[] = {
    {VIF_FILEINUSE, 0x40000079},
    {VIF_OUTOFSPACE, 0x40000102},
    {VIF_ACCESSVIOLATION, 0x40000103},
    {VIF_SHARINGVIOLATION, 0x40000104},
    {VIF_CANNOTDELETE | VIF_TEMPFILE, 0x40000105},
    {VIF_CANNOTRENAME, 0x40000106},
    {VIF_OUTOFMEMORY, 0x40000107},
    {VIF_BUFFTOOSMALL, 0x40000108},
};
constexpr uint32_t kCannotRenameMessage = 0x40000106;

struct DeviceDriver {
  const char* name;
  const char* source;       // below the install directory
  const char* destination;  // below the system directory
};
constexpr DeviceDriver kSnaDeviceDrivers[] = {
    {"coax.sys", "BIN\\coax.sys", "\\DRIVERS\\coax.sys"},
    {"rmbs.sys", "BIN\\rmbs.sys", "\\DRIVERS\\rmbs.sys"},
};

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string path = directory;
  AddTrailingBackslash(path);
  return path + name;
}

// The Windows or the system directory (260 characters); false with the system error when
// the call fails or the answer does not fit.
template <class Query>
bool SystemPath(Query query, std::string& path, DWORD& error) {
  char buffer[260] = "";
  DWORD n = query(buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) {
    error = n == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  path = buffer;
  return true;
}

// The temporary copy a call of the version library left in directory, by the name it
// returned; nothing when it left none.
void DeleteTemporaryCopy(const std::string& directory, DWORD result, const char* name) {
  if ((result & VIF_TEMPFILE) && *name) DeleteFileA(JoinPath(directory, name).c_str());
}

// The short form of an existing path, or the path itself when it has none.
std::string ShortPath(const std::string& path) {
  char buffer[260] = "";
  DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  return n == 0 || n >= sizeof buffer ? path : std::string(buffer);
}

// Adds "target=copy" to WININIT.INI's [rename] section, which Windows 95 carries out as it
// starts (short names, as it reads them). The file is rewritten whole through a copy, in
// text mode (each line ends with CR LF).
bool AddWininitRename(const std::string& target, const std::string& copy) {
  char windows[260] = "";
  DWORD n = GetWindowsDirectoryA(windows, sizeof windows);
  if (n == 0 || n >= sizeof windows) return false;
  std::string file = std::string(windows) + "\\WININIT.INI";
  std::vector<std::string> lines;
  if (CrtFilePtr in{CrtFOpen(file.c_str(), "r")}) {
    char piece[512];
    std::string text;  // a line read in pieces when it is longer than one
    while (CrtFGets(piece, sizeof piece, in.get())) {
      text += piece;
      if (text.back() != '\n' && !CrtFEof(in.get())) continue;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      lines.push_back(text);
      text.clear();
    }
    if (!CrtFEof(in.get())) return false;
  }
  std::string entry = ShortPath(target) + "=" + ShortPath(copy);
  bool placed = false;
  for (size_t i = 0; i < lines.size() && !placed; ++i) {
    if (UpperAscii(lines[i]) == "[RENAME]") {
      lines.insert(lines.begin() + static_cast<long>(i) + 1, entry);
      placed = true;
    }
  }
  if (!placed) {
    lines.push_back("[rename]");
    lines.push_back(entry);
  }
  std::string temporary = file.substr(0, file.size() - 4) + ".tmp";
  {
    CrtFilePtr out{CrtFOpen(temporary.c_str(), "w")};
    if (!out) return false;
    for (const std::string& line : lines) {
      if (CrtFPuts(line.c_str(), out.get()) < 0 || CrtFPuts("\n", out.get()) < 0) {
        out.reset();
        DeleteFileA(temporary.c_str());
        return false;
      }
    }
    if (!CloseCrtFile(out)) {
      DeleteFileA(temporary.c_str());
      return false;
    }
  }
  // Windows 95 renames over no file: the old one goes first. Should the copy then not take
  // its name, it is copied there instead, and kept when even that fails, since it is then
  // the only one holding the other renames.
  DeleteFileA(file.c_str());
  if (MoveFileA(temporary.c_str(), file.c_str())) return true;
  if (CopyFileA(temporary.c_str(), file.c_str(), FALSE)) {
    DeleteFileA(temporary.c_str());
    return true;
  }
  return false;
}

// The copy a forced install left beside a file in use replaces that file when Windows next
// starts (what message 0x40000079 tells): Windows NT keeps the move in its own list,
// Windows 95 in WININIT.INI. A copy that cannot be left so is deleted: nothing would take it.
void ReplaceAtRestart(const SetupRun& run, const std::string& directory, const char* copy, const std::string& target) {
  if (!*copy) return;
  std::string path = JoinPath(directory, copy);
  bool left = run.state.Windows95
                  ? AddWininitRename(target, path)
                  : MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
  if (!left) DeleteFileA(path.c_str());
}

void ReportNotShared(SetupRun& run, const std::string& name, bool error) {
  ReportMessage(run, kNotSharedMessage, name.c_str(), run.logFileName.c_str(), error);
}

}  // namespace

uint32_t InstallFileVersion(SetupRun& run, const std::string& name, const std::string& destination,
                            const std::string& currentDirectory, bool currentElsewhere) {
  const std::string source = run.state.InstallDirectory + "BIN";

  if (currentElsewhere) {
    // The copy programs load now is brought up to date where it is; a newer one there is the
    // one that counts, and nothing is installed beside it.
    char left[260] = "";
    UINT length = sizeof left;
    DWORD r = VerInstallFileA(VIFF_DONTDELETEOLD, name.c_str(), name.c_str(), source.c_str(),
                              currentDirectory.c_str(), currentDirectory.c_str(), left, &length);
    DeleteTemporaryCopy(currentDirectory, r, left);
    if (r & VIF_SRCOLD) {
      LogMessage(run, kNewerKeptMessage, name.c_str());
      return 0;
    }
  }

  char first[260] = "";
  UINT firstLength = sizeof first;
  DWORD result = VerInstallFileA(VIFF_DONTDELETEOLD, name.c_str(), name.c_str(), source.c_str(), destination.c_str(),
                                 currentDirectory.c_str(), first, &firstLength);
  const std::string target = JoinPath(destination, name);
  if (result != 0 && !(result & VIF_SRCOLD)) {
    // The forced install makes a copy of its own: the one the refused install left is of no
    // further use. A forced install that still leaves its copy beside a file in use leaves
    // it to replace that file at the next start.
    DeleteTemporaryCopy(destination, result, first);
    char forced[260] = "";
    UINT forcedLength = sizeof forced;
    result = VerInstallFileA(VIFF_FORCEINSTALL | VIFF_DONTDELETEOLD, name.c_str(), name.c_str(), source.c_str(),
                             destination.c_str(), currentDirectory.c_str(), forced, &forcedLength);
    for (const FailureCause& cause : kFailureCauses) {
      if ((result & cause.bits) != cause.bits) continue;
      LogMessage(run, cause.message, target.c_str(), cause.message == kCannotRenameMessage ? name.c_str() : nullptr);
    }
    if ((result & VIF_FILEINUSE) && (result & VIF_TEMPFILE)) ReplaceAtRestart(run, destination, forced, target);
  } else if (result & VIF_SRCOLD) {
    // A newer copy is kept: the copy of the refused install goes.
    DeleteTemporaryCopy(destination, result, first);
  }

  if (result & VIF_SRCOLD) {
    LogMessage(run, kNewerKeptMessage, target.c_str());
    result = 0;
  } else if (result == 0) {
    LogMessage(run, kInstalledMessage, name.c_str(), destination.c_str());
  }
  if (result != 0) {
    ReportNotShared(run, name, false);
    return result;
  }
  return 0;
}

uint32_t InstallSharedFile(SetupRun& run, const std::string& name, const std::string& windowsDirectory) {
  std::string application = run.state.InstallDirectory;
  RemoveTrailingBackslash(application);
  char current[260] = "";
  char destination[260] = "";
  UINT currentLength = sizeof current;
  UINT destinationLength = sizeof destination;
  DWORD found = VerFindFileA(VFFF_ISSHAREDFILE, name.c_str(), windowsDirectory.c_str(), application.c_str(), current,
                             &currentLength, destination, &destinationLength);
  std::string currentDirectory = current;
  std::string destinationDirectory = destination;
  if (found == kElsewhereTooLong) {
    // A copy elsewhere whose directory cannot be named: when there is none where shared
    // files belong, the file is installed there as if it were new.
    std::string system;
    DWORD error = 0;
    if (SystemPath(GetSystemDirectoryA, system, error)) {
      std::string there = JoinPath(system, name);
      if (!(FValidPath(there.c_str()) && FDoesFileExist(there.c_str(), 0))) {
        currentDirectory = destinationDirectory = system;
        found = 0;
      }
    }
  }
  // No current copy at all is none elsewhere: there is nothing to bring up to date.
  bool elsewhere = (found & VFF_CURNEDEST) != 0 ||
                   (!currentDirectory.empty() && currentDirectory != destinationDirectory);
  return InstallFileVersion(run, name, destinationDirectory, currentDirectory, elsewhere);
}

void InstallSystemFiles(SetupRun& run) {
  const InstallState& s = run.state;

  std::string windows;
  DWORD error = 0;
  if (!SystemPath(GetWindowsDirectoryA, windows, error)) {
    LogMessage(run, kNoWindowsDirectoryMessage, std::to_string(error).c_str());
    ReportNotShared(run, kSharedRuntime, true);
  } else {
    LogMessage(run, kInstallingRuntimeMessage, windows.c_str());
    InstallSharedFile(run, kSharedRuntime, windows);
  }

  if (s.InstallMask & run.components[kRowOdbc].bit) InstallODBCDriver(run);

  if (s.InstallMask & run.components[kRowSna].bit) {
    bool haveWindows = SystemPath(GetWindowsDirectoryA, windows, error);
    std::string system;
    DWORD systemError = 0;
    bool haveSystem = SystemPath(GetSystemDirectoryA, system, systemError);
    if (!haveWindows) {
      // Without the Windows directory the libraries cannot be placed: each is reported.
      LogMessage(run, kNoWindowsDirectoryMessage, std::to_string(error).c_str());
      for (const char* library : kSnaSupportLibraries) ReportNotShared(run, library, false);
    } else {
      for (const char* library : kSnaSupportLibraries) InstallSharedFile(run, library, windows);
    }
    if (haveSystem) {
      CreateDirectoryA((system + "\\DRIVERS").c_str(), nullptr);
      if (!s.Windows95) {
        // A driver that is not there leaves SNA support without its device: the log says so,
        // though the run goes on.
        for (const DeviceDriver& driver : kSnaDeviceDrivers) {
          std::string to = system + driver.destination;
          if (!CopyFileA((s.InstallDirectory + driver.source).c_str(), to.c_str(), FALSE)) {
            std::string code = std::to_string(GetLastError());
            LogMessageArgs(run, kDriverNotCopiedMessage, {driver.name, to.c_str(), code.c_str()});
          }
        }
      }
    }
  }
}

}  // namespace qx7::setup
