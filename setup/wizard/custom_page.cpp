#include "setup/wizard/custom_page.h"

#include <cstdio>
#include <cstdlib>

#include "setup/base/path_helpers.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/help_dialogs.h"
#include "setup/base/sizes.h"
#include "setup/base/small_dialogs.h"
#include "setup/wizard/target_path.h"

namespace qx7::setup {

namespace {

// Direct toolkit writes: false when the toolkit refuses, which the page turns into 135.
bool Add(const char* list, const std::string& value) { return FAddListItem(list, value.c_str()) != 0; }
bool Set(const char* name, const std::string& value) { return FSetSymbolValue(name, value.c_str()) != 0; }

std::string Megabytes(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%3.1f", mb);
  return text;
}

bool Installed(const SetupRun& run, int row) { return run.components[row].referenceCount != 0; }
bool SelectedOrInstalled(const SetupRun& run, int edition) {
  return run.EditionSelected(edition) || run.EditionInstalled(edition);
}

// The fixed lists: titles, questions, descriptions, the path field and the two answers.
bool BuildFixedLists(SetupRun& run) {
  InstallState& s = run.state;
  for (unsigned id = 8280; id <= 8287; ++id)
    if (!Add("CTitleListIn", LoadDialogString(run, id, 256))) return false;
  char drive[3] = {s.SourceDirectory.empty() ? '\0' : s.SourceDirectory[0], ':', 0};
  bool cdrom = GetDriveTypeA(drive) == DRIVE_CDROM;
  const std::string questions[8] = {"", "", cdrom ? LoadDialogString(run, 9090) : "", LoadDialogString(run, 92),
                                    "", "", "", ""};
  for (const auto& q : questions)
    if (!Add("CRadio1ListIn", q)) return false;
  if (!Add("CDescListIn", "")) return false;
  for (unsigned id : {350u, 280u, 270u, 260u, 470u, 570u, 290u})
    if (!Add("CDescListIn", LoadJoinedText(run, id))) return false;
  for (unsigned id : {310u, 320u, 330u, 340u})
    if (!Add("SDescListIn", LoadJoinedText(run, id))) return false;
  for (unsigned id : {220u, 230u, 240u})
    if (!Add("ADescListIn", LoadJoinedText(run, id))) return false;
  if (!Add("CSpaceListIn", "180") || !Add("CSpaceListIn", "110")) return false;
  if (!Set("CFirstItem", LoadDialogString(run, 8281))) return false;
  if (!Set("EditReadOnly", s.ExistingPathFound ? "TRUE" : "FALSE")) return false;
  std::string path = s.InstallDirectory;
  RemoveTrailingBackslash(path);
  if (!Set("CDefaultPath", path) || !Set("CDefaultIfBlankPath", path)) return false;
  if (!Set("CDocsRadioIn", "1") || !Set("CODBCRadioIn", "0")) return false;
  return Set("RadioYes", LoadDialogString(run, 932)) && Set("RadioNo", LoadDialogString(run, 933));
}

// The check states, sizes and greyed rows; every row's contribution to the total is its
// size text read back, so the total adds values already rounded to 0.1 MB.
bool BuildDynamicLists(SetupRun& run) {
  InstallState& s = run.state;
  std::string text;
  if (!Add("CCheckListIn", "ON") || !Add("CStatusListIn", s.BaseSizeText)) return false;
  double total = std::atof(s.BaseSizeText.c_str());

  if (!s.WindowsNT350) {
    if (!Add("CCheckListIn", "ON")) return false;
    double tools = 0;
    for (int row : kToolRows) {
      ComponentCostMB(run, row, text);
      if (!Add("ACheckListIn", "ON") || !Add("AStatusListIn", text)) return false;
      tools += std::atof(text.c_str());
    }
    total += tools;
    if (!Set("CStatusAdminItem", Megabytes(tools))) return false;
    if (!Add("AOptionsGreyed", "1")) return false;
    for (int i = 2; i <= 3; ++i)
      if (Installed(run, kToolRows[i - 1]) && !Add("AOptionsGreyed", std::to_string(i))) return false;
    if (Installed(run, kToolRows[1]) && Installed(run, kToolRows[2]) && !Add("COptionsGreyed", "2")) return false;
  } else {
    if (!Add("CCheckListIn", "OFF") || !Set("CStatusAdminItem", "0") || !Add("COptionsGreyed", "2")) return false;
  }

  CopyListCostMB(run, s.DocumentationMask, text);
  if (!Add("CCheckListIn", "ON") || !Add("CStatusListIn", text)) return false;
  total += std::atof(text.c_str());

  ComponentCostMB(run, kRowOdbc, text);
  if (!Add("CCheckListIn", "ON") || !Add("CStatusListIn", text)) return false;
  total += std::atof(text.c_str());

  if (SelectedOrInstalled(run, kSingleUser) || SelectedOrInstalled(run, kDevelopersKit)) {
    ComponentCostMB(run, kRowSamples, text);
    if (!Add("CCheckListIn", "ON") || !Add("CStatusListIn", text)) return false;
    total += std::atof(text.c_str());
  } else if (!Add("CCheckListIn", "OFF") || !Add("CStatusListIn", "0") || !Add("COptionsGreyed", "5")) {
    return false;
  }

  for (const char* row : {"6", "7"})
    if (!Add("CCheckListIn", "OFF") || !Add("CStatusListIn", "0") || !Add("COptionsGreyed", row)) return false;

  if (!SelectedOrInstalled(run, kServer) && !SelectedOrInstalled(run, kSingleUser) &&
      !SelectedOrInstalled(run, kGatewayMultiUser) && !SelectedOrInstalled(run, kGatewaySingleUser)) {
    if (!Add("CCheckListIn", "OFF") || !Add("COptionsGreyed", "8") || !Set("CStatusLangItem", "0")) return false;
  } else {
    int installed = 0;
    for (int i = 1; i <= 4; ++i) {
      if (Installed(run, kLanguageRows[i - 1])) {
        ++installed;
        if (!Add("SOptionsGreyed", std::to_string(i))) return false;
      }
      if (!Add("SCheckListIn", "ON")) return false;
    }
    if (!Add("CCheckListIn", installed ? "ON" : "OFF")) return false;
    if (installed == 4 && !Add("COptionsGreyed", "8")) return false;
    double languages = 0;
    for (int row : kLanguageRows) {
      ComponentCostMB(run, row, text);
      if (!Add("SStatusListIn", text)) return false;
      languages += std::atof(text.c_str());
    }
    if (installed) total += languages;
    if (!Set("CStatusLangItem", Megabytes(languages))) return false;
  }

  if (!Set("CTotalSpaceIn", Megabytes(total))) return false;

  if (!Add("COptionsGreyed", "1")) return false;
  if (Installed(run, kRowDocs) && !Add("COptionsGreyed", "3")) return false;
  if (Installed(run, kRowOdbc) && s.ODBCDriverManagerFound && !Add("COptionsGreyed", "4")) return false;
  if (Installed(run, kRowSamples) && !Add("COptionsGreyed", "5")) return false;
  if (Installed(run, kRowConfig) && !Add("COptionsGreyed", "6")) return false;
  if (Installed(run, kRowSna) && !Add("COptionsGreyed", "7")) return false;

  if (!s.CustomFixedListsBuilt) {
    if (!BuildFixedLists(run)) return false;
    s.CustomFixedListsBuilt = 1;
  }
  return true;
}

// Removes "CAvailSpaceIn" and sets it empty, as the page does when it is left backwards or
// a typed path is rejected.
void EmptyAvailableSpace(SetupRun& run) {
  DeleteSymbol(run, "CAvailSpaceIn");
  WriteSymbol(run, "CAvailSpaceIn", "");
}

// The loop of a sub-dialog: Cancel, Continue and Exit close it; Help opens the sub-dialogs'
// help. Returns 0, or the help's 135.
int RunSubDialog(SetupRun& run, unsigned id, const char* procedure) {
  while (!run.state.Silent) {
    uint16_t e = EventCode(RunDialog(run, id, procedure, 15));
    if (e == kEventCancel || e == kEventContinue || e == kEventExit) break;
    if (e == kEventHelp) {
      int help = ShowToolsHelp(run);
      if (help != 0) {
        PopDialogs(run, 1);
        return help;
      }
    }
  }
  if (!run.state.Silent) PopDialogs(run, 1);
  return 0;
}

}  // namespace

int ShowToolsDialog(SetupRun& run) {
  if (!run.state.ToolsListsBuilt) {
    for (int i = 0; i < 3; ++i)
      if (!Add("AStatusListIn", "1")) return kListFailed;
    run.state.ToolsListsBuilt = 1;
  }
  DeleteSymbol(run, "indexA");
  WriteSymbol(run, "indexA", "2");
  return RunSubDialog(run, 5100, "FToolkitDlgProc");
}

int ShowLanguagesDialog(SetupRun& run) {
  if (!run.state.LanguagesListsBuilt) {
    for (int i = 0; i < 4; ++i)
      if (!Add("SCheckListIn", "ON")) return kListFailed;
    for (int i = 0; i < 4; ++i)
      if (!Add("SStatusListIn", "1")) return kListFailed;
    run.state.LanguagesListsBuilt = 1;
  }
  DeleteSymbol(run, "indexS");
  WriteSymbol(run, "indexS", "1");
  return RunSubDialog(run, 4900, "FLangDlgProc");
}

int ShowDescriptionDialog(SetupRun& run) {
  int n = std::atoi(ReadSymbol(run, "CDescription", 260).c_str());
  char title[260] = "";
  char description[260] = "";
  CbGetListItem("CTitleListIn", static_cast<USHORT>(n), title, sizeof title);
  CbGetListItem("CDescListIn", static_cast<USHORT>(n), description, sizeof description);
  if (!Add("ConfirmTextIn", title) || !Add("ConfirmTextIn", description)) return kListFailed;
  while (!run.state.Silent) {
    uint16_t e = EventCode(RunDialog(run, 5300, "FConfirmDlgProc", 15));
    FRemoveSymbol("ConfirmTextIn");
    if (e == kEventCancel || e == kEventContinue || e == kEventExit) {
      PopDialogs(run, 1);
      break;
    }
  }
  return 0;
}

int CustomComponentsPage(SetupRun& run) {
  InstallState& s = run.state;
  if (!s.CustomDynamicListsBuilt) {
    for (const char* name : {"CCheckListIn", "CStatusListIn", "ACheckListIn", "AStatusListIn", "CStatusAdminItem",
                             "COptionsGreyed", "AOptionsGreyed", "SCheckListIn", "SStatusListIn", "SOptionsGreyed",
                             "CStatusLangItem", "CTotalSpaceIn"})
      DeleteSymbol(run, name);
    // Measuring takes a while: the note says so (a silent run shows nothing).
    if (!s.Silent) RunDialog(run, 5101, "FModelessDlgProc", 16);
    bool built = BuildDynamicLists(run);
    if (!s.Silent) PopDialogs(run, 1);
    if (!built) return kListFailed;
    s.CustomDynamicListsBuilt = 1;
  }

  // The page shows the free space of the target drive beside the space needed, as its
  // help says.
  if (!s.Silent && !Set("CAvailSpaceIn", FreeSpaceText(run))) return kListFailed;
  int result = 0;
  while (!s.Silent) {
    uint16_t e = EventCode(RunDialog(run, 6900, "FCustInstDlgProc", 15));
    switch (e) {
      case kEventBack:
        s.Page = WizardPage::kInstallType;
        EmptyAvailableSpace(run);
        PopDialogs(run, 1);
        return result;
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventTools:
        result = ShowToolsDialog(run);
        break;
      case kEventLanguages:
        result = ShowLanguagesDialog(run);
        break;
      case kEventDescription:
        result = ShowDescriptionDialog(run);
        break;
      case kEventHelp: {
        int help = ShowCustomHelp(run);
        if (help != 0) {
          PopDialogs(run, 1);
          return help;
        }
        break;
      }
      case kEventContinue: {
        s.Page = run.EditionSelected(kWebConnection) ? WizardPage::kWebDirectories : WizardPage::kSummary;
        s.PredefinedInstall = 0;
        if (!s.ExistingPathFound) {
          int ok = 1;
          std::string typed;
          if (ReadTypedPath(run, "CDefaultPath", typed)) result = ValidateInstallDirectory(run, ok, typed);
          else ok = 0;
          if (ok == 0) {
            s.Page = WizardPage::kCustomComponents;
            EmptyAvailableSpace(run);
          } else {
            // Only an accepted path becomes the target directory: a rejected one would
            // leave the sizes without a drive to measure on.
            s.InstallDirectory = TargetDirectoryForm(typed);
          }
        }
        PopDialogs(run, 1);
        return result;
      }
      default:
        break;
    }
  }
  return result;
}

}  // namespace qx7::setup
