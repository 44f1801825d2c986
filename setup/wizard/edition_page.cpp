#include "setup/wizard/edition_page.h"
#include "setup/base/result_codes.h"

#include <cstdio>
#include <string>

#include "setup/base/messages.h"
#include "toolkit/symbols.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/help_dialogs.h"
#include "setup/base/sizes.h"
#include "setup/base/small_dialogs.h"

namespace qx7::setup {

namespace {

constexpr double kWebConnectionExtraMB = 2.2;

// The boxes start unchecked; the radio list only tells the dialog the platform.
bool BuildLists(SetupRun& run) {
  for (int i = 0; i < 4; ++i)
    if (!FAddListItem("PCheckListIn", "OFF")) return false;
  const bool w95 = run.state.Windows95 != 0;
  if (w95 && !FSetSymbolValue("MorvaInstall", "Y")) return false;
  for (int i = 0; i < 2; ++i)
    if (!FAddListItem("PRadioListIn", w95 ? "1" : "0")) return false;
  return true;
}

// Windows 95 runs no Web Connection: a checked box goes back to "OFF" with the message
// the unattended run logs for it. True when a box was refused.
bool RefuseWindows95Boxes(SetupRun& run) {
  if (!run.state.Windows95) return false;
  char item[260] = "";
  CbGetListItem("PCheckListIn", 3, item, sizeof item);
  if (std::string(item) != "ON") return false;
  ReportMessage(run, kNotOnWindows95Message, run.editions[kWebConnection].name, nullptr, false);
  return FReplaceListItem("PCheckListIn", 3, "OFF") != 0;
}

// Rebuilds the selection from the boxes; true when at least one is checked.
bool ReadBoxes(SetupRun& run) {
  InstallState& s = run.state;
  unsigned n = ListLength(run, "PCheckListIn");
  s.BaseMask = 0;
  s.EditionMask = 0;
  s.DocumentationMask = 0;
  s.WebOnly = 1;
  bool any = false;
  for (unsigned i = 1; i <= n; ++i) {
    char item[260] = "";
    CbGetListItem("PCheckListIn", static_cast<USHORT>(i), item, sizeof item);
    if (std::string(item) != "ON") continue;
    // Windows 95 never takes the Web Connection, even if its box could not be cleared.
    if (s.Windows95 && i == 3) continue;
    any = true;
    if (i <= 4) {
      ProductRecord& edition = run.editions[EditionOfBox(run, static_cast<int>(i - 1))];
      edition.selected = 1;
      s.BaseMask |= edition.baseMask;
      s.EditionMask |= edition.baseMask | edition.optionalMask;
      if (i != 3) s.WebOnly = 0;
    }
    s.DocumentationMask = s.EditionMask & kDocumentationBits;
  }
  return any;
}

}  // namespace

int EditionOfBox(const SetupRun& run, int box) {
  return run.state.Windows95 ? kWindows95EditionBoxes[box] : kEditionBoxes[box];
}

int EditionPage(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.EditionListsBuilt) {
    if (!BuildLists(run)) return kListFailed;
    s.EditionListsBuilt = 1;
  }
  // A silent run takes its editions from the command line; the page leaves them alone.
  if (s.Silent) return 0;
  for (ProductRecord& edition : run.editions) edition.selected = 0;

  bool continued = false;
  for (bool shown = true; shown;) {
    switch (EventCode(RunDialog(run, 5800, "FProdDlgProc"))) {
      case kEventBack:
        s.Page = WizardPage::kWelcome;
        shown = false;
        break;
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventHelp:
        if (ShowEditionHelp(run) != 0) return kListFailed;
        break;
      case kEventContinue:
        s.Page = WizardPage::kInstallType;
        if (ReadSymbol(run, "PChangeCheck", 260) == "Y") {
          s.InstallTypeListsBuilt = 0;
          s.CustomDynamicListsBuilt = 0;
          DeleteSymbol(run, "ITextListIn");
        }
        DeleteSymbol(run, "PChangeCheck");
        continued = true;
        shown = false;
        // A refused box shows the page again with the box cleared.
        if (RefuseWindows95Boxes(run)) {
          continued = false;
          shown = true;
        }
        break;
      default:
        break;
    }
  }

  if (!ReadBoxes(run)) {
    if (continued) {
      s.Page = WizardPage::kEdition;
      ReportMessage(run, kNoEditionMessage, nullptr, nullptr, false);
    }
  } else if (s.WebOnly && continued) {
    run.editions[kRuntimeKit].selected = 1;
    s.Page = WizardPage::kTargetDirectory;
    std::string text;
    double mb = CopyListCostMB(run, s.EditionMask, text) + kWebConnectionExtraMB;
    char formatted[32];
    std::snprintf(formatted, sizeof formatted, "%3.1f", mb);
    s.EditionSizeText = formatted;
  }
  PopDialogs(run, 1);
  return 0;
}

}  // namespace qx7::setup
