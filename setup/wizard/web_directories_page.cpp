#include "setup/wizard/web_directories_page.h"

#include <cstring>

#include "setup/base/set_line.h"
#include "toolkit/symbols.h"
#include "win32/crt.h"
#include "win32/win32.h"
#include "setup/wizard/custom_page.h"
#include "setup/base/dialog_runner.h"
#include "setup/base/small_dialogs.h"
#include "setup/wizard/target_path.h"

namespace qx7::setup {

namespace {

constexpr const char* kMacro = "\\macro";
constexpr size_t kWebRootMax = kWebDirectoryMax - 6;  // room for "\macro"

// The three directories the page lists, in list order.
std::string* ListedDirectory(InstallState& s, unsigned index) {
  switch (index) {
    case 1: return &s.WebRoot;
    case 2: return &s.WebCgi;
    case 3: return &s.WebDocs;
    default: return nullptr;
  }
}

// Checks the typed directories in list order and keeps each accepted one as typed; stops
// at the first rejected one. Returns the last path check's result; ok is 0 after a
// rejection.
int TakeTypedDirectories(SetupRun& run, int& ok) {
  InstallState& s = run.state;
  int result = 0;
  unsigned count = ListLength(run, "WTextListIn");
  for (unsigned i = 1; i <= count; ++i) {
    char buffer[260] = "";
    UINT length = CbGetListItem("WTextListIn", static_cast<USHORT>(i), buffer, sizeof buffer);
    // A directory that did not fit the buffer, or a root that leaves no room for its
    // macro directory, is as unusable as a bad name.
    if (length >= sizeof buffer || (i == 1 && std::strlen(buffer) > kWebRootMax)) {
      ShowInfoDialog(run, 6400);
      ok = 0;
      return 0;
    }
    result = ValidateTargetPath(run, ok, buffer);
    if (ok == 0) return result;
    if (std::string* field = ListedDirectory(s, i)) *field = buffer;
  }
  return result;
}

// A key of the response file upper-cased, as the web setup program compares them.
bool IsPathKey(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper == "SZPATH";
}

}  // namespace

int WebDirectoriesPage(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.WebListsBuilt) {
    if (!s.InstallDirectory.empty())
      for (std::string* d : {&s.WebRoot, &s.WebCgi, &s.WebDocs})
        if (!d->empty()) (*d)[0] = s.InstallDirectory[0];
    s.WebMacro = s.WebRoot + kMacro;
    for (const std::string* d : {&s.WebRoot, &s.WebCgi, &s.WebDocs})
      if (!FAddListItem("WTextListIn", d->c_str())) return kListFailed;
    s.WebListsBuilt = 1;
  }
  DeleteSymbol(run, "Next");
  WriteSymbol(run, "Next", LoadDialogString(run, s.PredefinedInstall ? 1517 : 15));

  int result = 0;
  bool shown = false;
  bool leaving = false;
  while (!s.Silent && !leaving) {
    int ok = 1;
    uint16_t e = EventCode(RunDialog(run, 6000, "FWWWInstDlgProc", 15));
    shown = true;
    switch (e) {
      case kEventBack:
        s.Page = s.PredefinedInstall ? WizardPage::kTargetDirectory : WizardPage::kCustomComponents;
        leaving = true;
        break;
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventContinue:
        s.Page = s.PredefinedInstall ? WizardPage::kDone : WizardPage::kSummary;
        result = TakeTypedDirectories(run, ok);
        if (ok == 0) s.Page = WizardPage::kWebDirectories;
        leaving = true;
        break;
      default:
        break;
    }
  }
  s.WebMacro = s.WebRoot + kMacro;
  if (shown) PopDialogs(run, 1);
  return result;
}

int UpdateWebResponseFile(SetupRun& run) {
  const InstallState& s = run.state;
  const std::string inName = s.InstallDirectory + "www\\setup.iss";
  const std::string outName = s.InstallDirectory + "www\\temp.iss";
  CrtFile* in = CrtFOpen(inName.c_str(), "r");
  if (!in) return kFileOpenFailed;
  CrtFile* out = CrtFOpen(outName.c_str(), "w");
  if (!out) {
    CrtFClose(in);
    return kFileOpenFailed;
  }
  const std::string* directories[4] = {&s.WebRoot, &s.WebMacro, &s.WebCgi, &s.WebDocs};
  size_t next = 0;
  bool written = true;
  char buffer[256];
  // At most 255 characters a read: a longer line is taken in pieces, each as a line.
  while (CrtFGets(buffer, sizeof buffer, in)) {
    std::string line = buffer;
    std::string name, value;
    std::string text = buffer;
    if (ParseSetLine(line, name, value) && next < 4 && IsPathKey(name))
      text = name + " = " + *directories[next++] + "\\\n";
    if (CrtFPuts(text.c_str(), out) < 0) written = false;
  }
  // A read that failed before the end would leave the copy short.
  if (!CrtFEof(in)) written = false;
  CrtFClose(in);
  if (CrtFClose(out) != 0) written = false;
  // The response file is replaced only by a copy written whole, in one rename, so that a
  // failure leaves the old answers and no copy beside them.
  if (!written) {
    DeleteFileA(outName.c_str());
    return kFileOpenFailed;
  }
  if (MoveFileExA(outName.c_str(), inName.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  // Windows 95 has no replacing rename: the copy is copied over the old file instead.
  bool replaced = GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && CopyFileA(outName.c_str(), inName.c_str(), FALSE);
  DeleteFileA(outName.c_str());
  return replaced ? 0 : kFileOpenFailed;
}

}  // namespace qx7::setup
