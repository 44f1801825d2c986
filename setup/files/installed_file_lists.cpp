#include "setup/files/installed_file_lists.h"
#include "setup/base/result_codes.h"

#include <set>
#include <string>

#include "setup/base/fatal_exit.h"
#include "setup/base/messages.h"
#include "setup/base/toolkit_calls.h"
#include "win32/win32.h"
#include "toolkit/detection.h"
#include "toolkit/script.h"
#include "toolkit/symbols.h"
#include "win32/crt.h"
#include "setup/base/dialog_runner.h"
#include "setup/base/crt_file.h"
#include "setup/base/path_helpers.h"

namespace qx7::setup {

namespace {

constexpr int kListLine = 260;  // lines and items are read with up to 260 characters

// The length of an existing file, or false when it cannot be read.
bool FileLength(const std::string& path, DWORD& length) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  length = GetFileSize(h, nullptr);
  CloseHandle(h);
  return length != INVALID_FILE_SIZE;
}

// Puts a component's list back as the run found it unless the run completes it: a list the
// run made is deleted, one it extended is cut back to its earlier length. So a list on disk
// is always one that some run wrote whole, and no later run or removal takes the names of an
// incomplete one for all of the component's files. Declared before the list's file, so the
// file is closed first; when the fatal exit unwinds through it, it puts the list back
// without a word (the log is closed by then).
class ListRestore {
 public:
  ListRestore(std::string path, bool isNew) : path_(std::move(path)), isNew_(isNew) {
    // An existing list whose length cannot be read keeps what this run appends: its names
    // are files the run did install.
    if (!isNew_) known_ = FileLength(path_, length_);
  }
  ~ListRestore() {
    if (!kept_) Restore();
  }
  ListRestore(const ListRestore&) = delete;
  ListRestore& operator=(const ListRestore&) = delete;

  void Keep() { kept_ = true; }
  // True when the list is as the run found it.
  bool Restore() {
    kept_ = true;
    if (isNew_) return DeleteFileA(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!known_) return false;
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool cut = SetFilePointer(h, static_cast<LONG>(length_), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               SetEndOfFile(h);
    return CloseHandle(h) && cut;
  }

 private:
  std::string path_;
  bool isNew_;
  bool known_ = false;
  DWORD length_ = 0;
  bool kept_ = false;
};

// A list this run could not complete: put back as the run found it, and said so.
bool Abandon(SetupRun& run, ListRestore& restore, const std::string& path) {
  if (restore.Restore()) LogMessage(run, 0x40000237, path.c_str());
  return false;
}

// Extends one component's list. False when the list file cannot be opened, a name cannot be
// read or the list cannot be written: the list is then as the run found it.
bool ExtendList(SetupRun& run, const ComponentRecord& component) {
  std::string path = run.state.InstallDirectory + component.fileList;
  bool isNew = !(FValidPath(path.c_str()) && FDoesFileExist(path.c_str(), 0));
  if (!isNew && !FDoesFileExist(path.c_str(), 3)) LogMessage(run, 0x40000043, path.c_str());
  ListRestore restore(path, isNew);
  // Closed however the loop ends, the fatal exit's unwinding included.
  CrtFilePtr file(CrtFOpen(path.c_str(), "a+"));
  if (!file) {
    DWORD e = GetLastError();
    std::string record = FailedCallRecord(run);
    LogMessageArgs(run, 0x40000234, {path.c_str(), SystemErrorText(e).c_str()});
    TellFailedCall(run, record);
    restore.Keep();  // nothing was written to it
    return false;
  }

  // The names already listed, as they compare: each line without its line feed, in upper
  // case. A last line without its line feed (a list cut short, or edited by hand) keeps its
  // last character and gets the line feed before the next name, so names never run together.
  std::set<std::string> listed;
  bool needsLineFeed = false;
  if (!isNew) {
    char line[kListLine];
    while (CrtFGets(line, kListLine, file.get())) {
      std::string text = line;
      needsLineFeed = text.empty() || text.back() != '\n';
      if (!needsLineFeed) text.pop_back();
      listed.insert(UpperAscii(text));
    }
  }

  DeleteSymbol(run, "Filelist");
  RequireToolkit(run, FMakeListInfSectionField("Filelist", component.shortName, 1));
  // A length of 0 is an empty section, or a count that failed (it sets the error).
  SetLastError(ERROR_SUCCESS);
  USHORT count = UsGetListLength("Filelist");
  if (count == 0) RequireToolkit(run, GetLastError() == ERROR_SUCCESS);
  bool written = true;
  for (USHORT i = 1; i <= count; ++i) {
    char item[kListLine] = "";
    if (CbGetListItem("Filelist", i, item, sizeof item) == 0) {
      // A name the toolkit cannot give would leave a blank line, and a list that lacks a
      // file the component installed: the list must name every file, or the run fails.
      std::string number = std::to_string(i);
      DWORD e = GetLastError();
      LogMessageArgs(run, 0x40000208, {path.c_str(), number.c_str(), component.shortName, SystemErrorText(e).c_str()});
      file.reset();
      return Abandon(run, restore, path);
    }
    if (!isNew) {
      if (listed.count(UpperAscii(item))) continue;
      listed.insert(UpperAscii(item));
    }
    if (needsLineFeed) {
      written = CrtFPuts("\n", file.get()) >= 0 && written;
      needsLineFeed = false;
    }
    written = CrtFPuts(item, file.get()) >= 0 && written;
    written = CrtFPuts("\n", file.get()) >= 0 && written;
  }
  // A write that failed (the disk full) shows at the latest when the list is closed.
  if (!CloseCrtFile(file) || !written) {
    DWORD e = GetLastError();
    LogMessageArgs(run, 0x40000236, {path.c_str(), SystemErrorText(e).c_str()});
    return Abandon(run, restore, path);
  }
  restore.Keep();
  return true;
}

}  // namespace

int WriteInstalledFileLists(SetupRun& run) {
  for (const auto& component : run.components) {
    if (!(run.state.InstallMask & component.bit) || component.bit == ComponentBit(kRowDocs)) continue;
    if (!ExtendList(run, component)) return kFileListOpenFailed;
  }
  return 0;
}

}  // namespace qx7::setup
