#include "setup/wizard/target_path.h"

#include <algorithm>
#include <vector>

#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "toolkit/detection.h"
#include "toolkit/script.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"
#include "setup/base/small_dialogs.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kDirectoryTooLongMessage = 0x40000210;  // the medium's files would not fit under it

// Rejects the path: the dialog in an interactive run, the message in a silent one.
int Reject(SetupRun& run, int& ok, unsigned dialog, uint32_t message, const std::string& argument) {
  if (run.state.Silent) {
    ReportMessage(run, message, argument.c_str(), nullptr, true);
    ok = 1;
    return kPathRejectedSilently;
  }
  ShowInfoDialog(run, dialog);
  ok = 0;
  return 0;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string TargetDirectoryForm(const std::string& path) {
  std::vector<char> work(path.begin(), path.end());
  work.push_back('\0');
  CharUpperA(work.data());
  std::string upper = work.data();
  AddTrailingBackslash(upper);
  return upper;
}

int ValidateTargetPath(SetupRun& run, int& ok, const std::string& path) {
  std::string work = path.substr(0, kPathMax);
  if (work.empty() && !run.state.Silent) {
    ShowInfoDialog(run, 1210);
    ok = 0;
    return 0;
  }
  char drive = work.empty() ? '\0' : work[0];
  char root[4] = {drive, ':', '\\', 0};
  char bare[3] = {drive, ':', 0};
  UINT type = GetDriveTypeA(bare);
  // The message names the current target directory; before one is set (a silent run's
  // FILE is checked first) it names the path that was typed.
  if (!FIsDirWritable(root))
    return Reject(run, ok, 6400, 0x4000009D, run.state.InstallDirectory.empty() ? path : run.state.InstallDirectory);
  std::string upper = TargetDirectoryForm(work);
  // A path that no longer fits once its backslash is added is as unusable as a bad name.
  bool fits = upper.size() <= kPathMax;
  if (type == DRIVE_CDROM || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK || !DriveExists(drive) ||
      !FValidDir(work.c_str()) || !fits)
    return Reject(run, ok, 6400, kBadTargetMessage, path);
  if (SameNoCase(upper, run.state.SourceDirectory)) return Reject(run, ok, 1205, 0x4000009E, upper);
  return 0;
}

size_t LongestInstallPath(SetupRun& run) {
  constexpr const char* kList = "QX7InstallPaths";
  size_t longest = 0;
  for (const ComponentRecord& c : run.components) {
    FRemoveSymbol(kList);
    if (!FMakeListInfSectionField(kList, c.shortName, 1)) continue;
    USHORT n = UsGetListLength(kList);
    for (USHORT i = 1; i <= n; ++i) {
      char item[kPathMax + 2] = "";
      UINT length = CbGetListItem(kList, i, item, sizeof item);
      longest = std::max<size_t>(longest, length);
    }
  }
  FRemoveSymbol(kList);
  return longest;
}

int CheckMediumFits(SetupRun& run, int& ok, const std::string& path) {
  size_t needed = TargetDirectoryForm(path.substr(0, kPathMax)).size() + LongestInstallPath(run);
  if (needed <= kPathMax) return 0;
  if (run.state.Silent) {
    std::string length = std::to_string(needed);
    // The directory itself would not fit the message buffer beside the text.
    LogMessageArgs(run, kDirectoryTooLongMessage, {length.c_str()});
  }
  return Reject(run, ok, 6400, kBadTargetMessage, path);
}

int ValidateInstallDirectory(SetupRun& run, int& ok, const std::string& path) {
  int result = ValidateTargetPath(run, ok, path);
  if (result != 0 || ok == 0) return result;
  return CheckMediumFits(run, ok, path);
}

bool ReadTypedPath(SetupRun& run, const char* symbol, std::string& path) {
  char buffer[kPathMax + 1] = "";
  UINT length = CbGetSymbolValue(symbol, buffer, sizeof buffer);
  if (length < sizeof buffer) {
    path = buffer;
    return true;
  }
  if (!run.state.Silent) ShowInfoDialog(run, 6400);
  return false;
}

std::string TargetPathProblem(SetupRun& run, const std::string& path) {
  if (path.empty()) return "no directory was given";
  std::string work = path.substr(0, kPathMax);
  char drive = work[0];
  char root[4] = {drive, ':', '\\', 0};
  char bare[3] = {drive, ':', 0};
  if (!DriveExists(drive)) return std::string("there is no drive ") + bare;
  UINT type = GetDriveTypeA(bare);
  if (type == DRIVE_CDROM || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK)
    return std::string("the drive ") + bare + " is not a local hard disk";
  if (!FIsDirWritable(root)) return std::string("the drive ") + bare + " cannot be written";
  if (TargetDirectoryForm(work).size() > kPathMax) return "it is longer than the 259 characters of a Windows path";
  if (!FValidDir(work.c_str())) return "it is not a valid directory name";
  if (SameNoCase(TargetDirectoryForm(work), run.state.SourceDirectory)) return "it is the installation medium";
  if (TargetDirectoryForm(work).size() + LongestInstallPath(run) > kPathMax)
    return "the longest file of the medium would not fit a Windows path under it";
  return "";
}

}  // namespace qx7::setup
