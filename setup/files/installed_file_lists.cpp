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

// Extends one component's list. False when the list file cannot be opened.
bool ExtendList(SetupRun& run, const ComponentRecord& component) {
  std::string path = run.state.InstallDirectory + component.fileList;
  bool isNew = !(FValidPath(path.c_str()) && FDoesFileExist(path.c_str(), 0));
  if (!isNew && !FDoesFileExist(path.c_str(), 3)) LogMessage(run, 0x40000043, path.c_str());
  // Closed however the loop ends: a toolkit failure in it ends the run through the fatal
  // exit, and the names written so far must still reach the list.
  CrtFilePtr file(CrtFOpen(path.c_str(), "a+"));
  if (!file) {
    DWORD e = GetLastError();
    std::string record = FailedCallRecord(run);
    LogMessageArgs(run, 0x40000234, {path.c_str(), SystemErrorText(e).c_str()});
    TellFailedCall(run, record);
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
  USHORT count = UsGetListLength("Filelist");
  for (USHORT i = 1; i <= count; ++i) {
    char item[kListLine] = "";
    if (CbGetListItem("Filelist", i, item, sizeof item) == 0) {
      // A name the toolkit cannot give would leave a blank line, and a list that lacks a
      // file the component installed: the list must name every file, or the run fails.
      std::string number = std::to_string(i);
      DWORD e = GetLastError();
      LogMessageArgs(run, 0x40000208, {path.c_str(), number.c_str(), component.shortName, SystemErrorText(e).c_str()});
      return false;
    }
    if (!isNew) {
      if (listed.count(UpperAscii(item))) continue;
      listed.insert(UpperAscii(item));
    }
    if (needsLineFeed) {
      CrtFPuts("\n", file.get());
      needsLineFeed = false;
    }
    CrtFPuts(item, file.get());
    CrtFPuts("\n", file.get());
  }
  CloseCrtFile(file);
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
