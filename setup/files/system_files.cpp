#include "setup/files/system_files.h"

#include <string>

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
    // further use. A forced install that still leaves its copy (a file in use) keeps it.
    DeleteTemporaryCopy(destination, result, first);
    char forced[260] = "";
    UINT forcedLength = sizeof forced;
    result = VerInstallFileA(VIFF_FORCEINSTALL | VIFF_DONTDELETEOLD, name.c_str(), name.c_str(), source.c_str(),
                             destination.c_str(), currentDirectory.c_str(), forced, &forcedLength);
    for (const FailureCause& cause : kFailureCauses) {
      if ((result & cause.bits) != cause.bits) continue;
      LogMessage(run, cause.message, target.c_str(), cause.message == kCannotRenameMessage ? name.c_str() : nullptr);
    }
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
