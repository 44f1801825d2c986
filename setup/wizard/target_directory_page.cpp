/*
 * Shows the last choice of a predefined install, the target directory, and on Continue commits
 * that install to the run state. The dialog's lists are built on the first visit and kept, so
 * later visits refresh only the size and the button caption, and a typed path survives going back.
 * Continue sets the mask and the next page first, then checks the path and the space; a rejected
 * path, or Back on a shortage, sets the page back to this one.
 */
#include "setup/wizard/target_directory_page.h"
#include "setup/base/result_codes.h"

#include <string>

#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "toolkit/symbols.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/help_dialogs.h"
#include "setup/base/sizes.h"
#include "setup/base/small_dialogs.h"
#include "setup/wizard/target_path.h"

namespace qx7::setup {

namespace {

constexpr unsigned kNextCaption = 15;      // another page follows
constexpr unsigned kInstallCaption = 1517;  // this is the last page

bool BuildLists(SetupRun& run) {
  InstallState& s = run.state;
  if (!FAddListItem("FSpaceListIn", s.EditionSizeText.c_str()) || !FAddListItem("FSpaceListIn", "")) return false;
  // An existing path makes the field read-only and selects the other pair of texts.
  const bool fixed = s.ExistingPathFound != 0;
  DeleteSymbol(run, "EditReadOnly");
  WriteSymbol(run, "EditReadOnly", fixed ? "TRUE" : "FALSE");
  for (unsigned id : {fixed ? 7272u : 7070u, fixed ? 7373u : 7171u})
    if (!FAddListItem("FTextListIn", LoadDialogString(run, id, 260).c_str())) return false;
  // The field shows "C:\QX7" for "C:\QX7\"; TargetDirectoryForm puts the backslash back on
  // Continue.
  std::string path = s.InstallDirectory;
  RemoveTrailingBackslash(path);
  if (!FSetSymbolValue("FDefaultPath", path.c_str()) || !FSetSymbolValue("FDefaultIfBlankPath", path.c_str()))
    return false;
  // Set only after everything was added, so that later visits skip the build.
  s.TargetListsBuilt = 1;
  return true;
}

// Continue: commits the predefined install and checks the directory and the space.
int CommitPredefinedInstall(SetupRun& run) {
  InstallState& s = run.state;
  s.Page = run.EditionSelected(kWebConnection) ? WizardPage::kWebDirectories : WizardPage::kDone;
  s.PredefinedInstall = 1;
  void* cursor = ShowWaitCursor(run);
  s.InstallMask = s.EditionMask;
  s.ODBCDriverManagerWanted = 1;
  int result = 0;
  // A path that was found is fixed, so InstallDirectory stays as it is and nothing is read from
  // the field.
  if (!s.ExistingPathFound) {
    int ok = 1;
    std::string typed;
    if (ReadTypedPath(run, "FDefaultPath", typed)) result = ValidateInstallDirectory(run, ok, typed);
    else ok = 0;
    // A non-zero result ends the page with that code, while ok == 0 alone means the path was
    // refused and the page is to be shown again.
    if (result != 0 || ok == 0) {
      RestoreCursor(run, cursor);
      if (result == 0) s.Page = WizardPage::kTargetDirectory;
      if (!s.Silent) PopDialogs(run, 1);
      return result;
    }
    s.InstallDirectory = TargetDirectoryForm(typed);
  }
  bool shortage = SpaceShortage(run, s.InstallMask);
  RestoreCursor(run, cursor);
  if (shortage) {
    if (s.Silent) {
      ReportMessage(run, kShortageMessage, nullptr, nullptr, true);
      return kSilentShortage;
    }
    ShowInfoDialog(run, 6300);
    // The values committed above stay set; the next Continue writes them again.
    if (EventCode(ReadSymbol(run, "DLGEVENT", 16)) == kEventBack) s.Page = WizardPage::kTargetDirectory;
  }
  PopDialogs(run, 1);
  return result;
}

}  // namespace

int TargetDirectoryPage(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.TargetListsBuilt && !BuildLists(run)) return kListFailed;
  // The space needed follows the editions: a changed choice measured them again.
  if (!FReplaceListItem("FSpaceListIn", 1, s.EditionSizeText.c_str())) return kListFailed;
  DeleteSymbol(run, "Next");
  WriteSymbol(run, "Next", LoadDialogString(run, run.EditionSelected(kWebConnection) ? kNextCaption : kInstallCaption));
  while (!s.Silent) {
    switch (EventCode(RunDialog(run, 6600, "FFullInstDlgProc"))) {
      case kEventBack:
        // Mirrors the way forward, which skips the install type page when only the Web Connection
        // is chosen.
        s.Page = s.WebOnly ? WizardPage::kEdition : WizardPage::kInstallType;
        PopDialogs(run, 1);
        return 0;
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventHelp:
        if (ShowTargetHelp(run) != 0) return kListFailed;
        break;
      case kEventContinue:
        return CommitPredefinedInstall(run);
      default:
        break;
    }
  }
  return 0;
}

}  // namespace qx7::setup
