#include "setup/wizard/install_type_page.h"
#include "setup/base/result_codes.h"

#include <cstdio>

#include "setup/registration/product_registry.h"
#include "toolkit/symbols.h"
#include "setup/base/dialog_runner.h"
#include "setup/base/sizes.h"
#include "setup/base/small_dialogs.h"

namespace qx7::setup {

namespace {

constexpr double kWebConnectionExtraMB = 2.2;

std::string Tenths(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%3.1f", mb);
  return text;
}

// Measures mask into text, with the Web Connection edition's extra when it is selected.
double Measure(SetupRun& run, uint32_t mask, std::string& text) {
  double mb = CopyListCostMB(run, mask, text);
  if (run.EditionSelected(kWebConnection)) {
    mb += kWebConnectionExtraMB;
    text = Tenths(mb);
  }
  return mb;
}

bool BuildLists(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.Silent) RunDialog(run, 5101, "FModelessDlgProc", 16);
  ReadInstalledPath(run);
  double base = Measure(run, s.BaseMask, s.BaseSizeText);
  if (!FAddListItem("ITextListIn", WholeMB(base).c_str())) return false;
  if (s.WindowsNT350) s.EditionMask &= ~kToolBits;
  double full = Measure(run, s.EditionMask, s.EditionSizeText);
  if (!FAddListItem("ITextListIn", WholeMB(full).c_str())) return false;
  if (!FSetSymbolValue("IRadioDefault", "1")) return false;
  s.InstallTypeListsBuilt = 1;
  if (!s.Silent) PopDialogs(run, 1);
  return true;
}

}  // namespace

std::string WholeMB(double mb) {
  if (mb != 0.0) mb += 1.0;
  char text[32];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(mb));
  return text;
}

unsigned InstallTypeTextId(const SetupRun& run) {
  const bool kit = run.EditionSelected(kDevelopersKit);
  const bool engine = run.EditionSelected(kServer) || run.EditionSelected(kSingleUser) ||
                      run.EditionSelected(kGatewayMultiUser) || run.EditionSelected(kGatewaySingleUser);
  if (kit) return engine ? 5460 : 5360;
  return run.EditionSelected(kSingleUser) ? 5460 : 5660;
}

int InstallTypePage(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.InstallTypeListsBuilt && !BuildLists(run)) return kListFailed;
  if (!FSetSymbolValue("IFullTextIn", LoadJoinedText(run, InstallTypeTextId(run)).c_str())) return kListFailed;
  while (!s.Silent) {
    switch (EventCode(RunDialog(run, 4800, "FInstTypeDlgProc"))) {
      case kEventBack:
        s.Page = WizardPage::kEdition;
        PopDialogs(run, 1);
        return 0;
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventContinue:
        s.Page = ReadSymbol(run, "IRadioDefault", 260) == "1" ? WizardPage::kTargetDirectory
                                                              : WizardPage::kCustomComponents;
        PopDialogs(run, 1);
        return 0;
      default:
        break;
    }
  }
  return 0;
}

}  // namespace qx7::setup
