/*
 * Turns the custom choice into a component mask and a readable list, shows it for confirmation,
 * and writes a similar summary to the install log. The page takes its input from the list and
 * radio symbols that the custom page leaves behind, so that page has to run first.
 * CustomChoiceLines builds text and mask in one pass; the mask stays local to SummaryPage until
 * Continue stores it in InstallMask. The log summary reads no lists: it works from InstallMask and
 * the other state, which must be final by then. Both share the helpers for editions, installed
 * marks and web directories.
 */
#include "setup/wizard/summary_page.h"

#include <string>
#include <vector>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "toolkit/symbols.h"
#include "setup/wizard/custom_page.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/help_dialogs.h"
#include "setup/base/sizes.h"
#include "setup/base/small_dialogs.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

namespace {

constexpr const char* kItem = "   ";
constexpr const char* kSubItem = "       - ";
constexpr const char* kAnswer = "      - ";
constexpr const char* kWebLine = "      ";

// Custom rows 3 to 7 with the catalogue rows they stand for.
constexpr int kOptionRows[5] = {kRowDocs, kRowOdbc, kRowSamples, kRowConfig, kRowSna};

// The installed mark (string 127) for a component or an edition, else "".
std::string ComponentMark(SetupRun& run, int row) {
  return run.components[row].referenceCount ? LoadDialogString(run, 127) : std::string();
}
std::string EditionMark(SetupRun& run, int edition) {
  return run.EditionInstalled(edition) ? LoadDialogString(run, 127) : std::string();
}

// Item index of list read directly (a missing item reads as "").
std::string DirectItem(const char* list, int index) {
  char buffer[260] = "";
  CbGetListItem(list, static_cast<USHORT>(index), buffer, sizeof buffer);
  return buffer;
}

// The lines both summaries start with: the selected editions and the base components.
std::vector<std::string> EditionLines(SetupRun& run) {
  std::vector<std::string> lines{LoadDialogString(run, 124)};
  // The edition names are consecutive strings in catalogue order, so edition e has string 1510 +
  // e.
  for (int e = 0; e < kEditionCount; ++e)
    if (run.EditionSelected(e)) lines.push_back(kItem + LoadDialogString(run, 1510 + e) + EditionMark(run, e));
  lines.push_back("");
  lines.push_back(LoadDialogString(run, 126));
  // The base components have no condition, since every install includes them.
  lines.push_back(kItem + LoadDialogString(run, 8280));
  return lines;
}

// The leading empty string separates this block from the path line above it. Each caption is
// followed by its directory on a line of its own.
std::vector<std::string> WebLines(SetupRun& run) {
  const InstallState& s = run.state;
  return {"",
          LoadDialogString(run, 1518), kWebLine + s.WebRoot,
          LoadDialogString(run, 1520), kWebLine + s.WebCgi,
          LoadDialogString(run, 1519), kWebLine + s.WebDocs};
}

// The summary lines of the custom choice; sets the two option flags and the mask.
std::vector<std::string> CustomChoiceLines(SetupRun& run, uint32_t& mask) {
  InstallState& s = run.state;
  // Starting from BaseMask keeps the base components in the mask even when no row is checked.
  mask = s.BaseMask;
  std::vector<std::string> lines = EditionLines(run);

  // The row's own line appears as soon as the row is checked, but only checked tools add bits.
  // With the row "ON" and all three tools "OFF" the mask stays as it was.
  if (DirectItem("CCheckListIn", 2) == "ON") {
    lines.push_back(kItem + DirectItem("CTitleListIn", 2));
    unsigned tools = UsGetListLength("ACheckListIn");
    // Items count from 1 and kToolRows from 0: item 2 is kToolRows[1] with string 8289. The limit
    // of 3 keeps the index inside the table, and a shorter or empty list simply ends the loop
    // sooner.
    for (unsigned i = 1; i <= tools && i <= 3; ++i) {
      if (DirectItem("ACheckListIn", static_cast<int>(i)) != "ON") continue;
      int row = kToolRows[i - 1];
      lines.push_back(kSubItem + LoadDialogString(run, 8287 + i) + ComponentMark(run, row));
      mask |= run.components[row].bit;
    }
  }

  // Row r uses kOptionRows[r - 3] and string 8279 + r, so row 4 is kRowOdbc with string 8283.
  for (int r = 3; r <= 7; ++r) {
    if (ReadListItem(run, "CCheckListIn", r, 260) != "ON") continue;
    int row = kOptionRows[r - 3];
    lines.push_back(kItem + LoadDialogString(run, 8279 + r) + ComponentMark(run, row));
    if (r == 3) {
      // Answer "0" is yes. Documentation already found on the medium overrides a no, and the
      // driver manager below follows the same pattern. The flags are written only when their row
      // is checked, otherwise they keep their old values.
      bool medium = ReadSymbol(run, "CDocsRadioIn", 260) == "0" || s.DocsFromMediumFound == 1;
      s.DocsFromMedium = medium ? 1 : 0;
      // The documentation bits come on top of the row's own bit, which is added at the end of the
      // loop.
      mask |= s.DocumentationMask;
      lines.push_back(kAnswer + LoadDialogString(run, medium ? 91 : 941));
    } else if (r == 4) {
      bool manager = ReadSymbol(run, "CODBCRadioIn", 260) == "0" || s.ODBCDriverManagerFound == 1;
      s.ODBCDriverManagerWanted = manager ? 1 : 0;
      lines.push_back(kAnswer + LoadDialogString(run, manager ? 93 : 931));
    }
    mask |= run.components[row].bit;
  }

  if (DirectItem("CCheckListIn", 8) == "ON") {
    lines.push_back(kItem + DirectItem("CTitleListIn", 8));
    // The languages dialog may have appended its own four items: only the first four count.
    for (int i = 1; i <= 4; ++i) {
      if (DirectItem("SCheckListIn", i) != "ON") continue;
      int row = kLanguageRows[i - 1];
      lines.push_back(kSubItem + LoadDialogString(run, 8290 + i) + ComponentMark(run, row));
      mask |= run.components[row].bit;
    }
  }

  lines.push_back("");
  // The path is the text of the field as it stands, not InstallDirectory.
  lines.push_back(LoadDialogString(run, 123) + ReadSymbol(run, "CDefaultPath", 260));
  if (run.EditionSelected(kWebConnection))
    for (auto& line : WebLines(run)) lines.push_back(line);
  return lines;
}

}  // namespace

int SummaryPage(SetupRun& run) {
  InstallState& s = run.state;
  void* cursor = ShowWaitCursor(run);
  // Items are appended, so without this a second visit would show every line twice.
  DeleteSymbol(run, "STextListIn");
  uint32_t mask = 0;
  for (const auto& line : CustomChoiceLines(run, mask)) {
    if (!FAddListItem("STextListIn", line.c_str())) {
      RestoreCursor(run, cursor);
      return kListFailed;
    }
  }
  // The check uses the local mask, because InstallMask does not hold this choice yet.
  bool shortage = SpaceShortage(run, mask);
  RestoreCursor(run, cursor);
  if (shortage) {
    if (s.Silent) {
      LogMessage(run, kShortageMessage);
      return 112;
    }
    ShowInfoDialog(run, 6300);
    // The dialog leaves its event in DLGEVENT. Anything but Back accepts the shortage and goes on
    // to the summary.
    if (EventCode(ReadSymbol(run, "DLGEVENT", 16)) == kEventBack) {
      s.Page = WizardPage::kCustomComponents;
      return 0;
    }
  }

  // A silent run skips the loop and returns 0, with Page and InstallMask as they were on entry.
  while (!s.Silent) {
    uint16_t e = EventCode(RunDialog(run, 4700, "FSummaryDlgProc", 15));
    switch (e) {
      case kEventBack:
        s.Page = run.EditionSelected(kWebConnection) ? WizardPage::kWebDirectories : WizardPage::kCustomComponents;
        PopDialogs(run, 1);
        return 0;
      case kEventCancel:
      case kEventExit:
        // When this returns, the loop shows the summary again.
        ConfirmQuit(run);
        break;
      case kEventHelp: {
        int help = ShowSummaryHelp(run);
        if (help != 0) {
          PopDialogs(run, 1);
          return help;
        }
        break;
      }
      case kEventContinue:
        s.Page = WizardPage::kDone;
        // The log summary picks the install type text by this flag, so a custom choice must clear
        // what an earlier predefined pass may have set.
        s.PredefinedInstall = 0;
        s.InstallMask = mask;
        PopDialogs(run, 1);
        return 0;
      default:
        break;
    }
  }
  return 0;
}

void WriteSummaryToLog(SetupRun& run) {
  const InstallState& s = run.state;
  std::vector<std::string> lines{""};
  for (auto& line : EditionLines(run)) lines.push_back(line);

  // Testing the mask instead of the lists lets one function serve custom and predefined installs.
  auto inMask = [&](int row) { return (s.InstallMask & run.components[row].bit) != 0; };
  // The tools heading needs at least one tool in the mask, whereas the page shows it for a checked
  // row alone.
  if (inMask(kToolRows[0]) || inMask(kToolRows[1]) || inMask(kToolRows[2])) {
    lines.push_back(kItem + LoadDialogString(run, 8281));
    for (int i = 0; i < 3; ++i)
      if (inMask(kToolRows[i]))
        lines.push_back(kSubItem + LoadDialogString(run, 8288 + i) + ComponentMark(run, kToolRows[i]));
  }
  for (int i = 0; i < 5; ++i) {
    int row = kOptionRows[i];
    if (!inMask(row)) continue;
    std::string line = kItem + LoadDialogString(run, 8282 + i);
    // Documentation and ODBC carry their answer on the same line in place of an installed mark. A
    // predefined install reports the driver manager as wanted whatever the flag says.
    if (row == kRowDocs)
      line += " - " + LoadDialogString(run, s.DocsFromMedium ? 91 : 941);
    else if (row == kRowOdbc)
      line += " - " + LoadDialogString(run, s.ODBCDriverManagerWanted || s.PredefinedInstall ? 93 : 931);
    else
      line += ComponentMark(run, row);
    lines.push_back(line);
  }
  bool anyLanguage = false;
  // The languages have no bit for their heading, so it is derived from the four language rows.
  for (int row : kLanguageRows) anyLanguage = anyLanguage || inMask(row);
  if (anyLanguage) {
    lines.push_back(kItem + LoadDialogString(run, 8287));
    for (int i = 0; i < 4; ++i)
      if (inMask(kLanguageRows[i]))
        lines.push_back(kSubItem + LoadDialogString(run, 8291 + i) + ComponentMark(run, kLanguageRows[i]));
  }
  lines.push_back("");
  lines.push_back(LoadDialogString(run, 120) + LoadDialogString(run, s.PredefinedInstall ? 121 : 122));
  lines.push_back(LoadDialogString(run, 123) + s.InstallDirectory);
  if (run.EditionSelected(kWebConnection))
    for (auto& line : WebLines(run)) lines.push_back(line);
  for (const auto& line : lines) WriteLogLine(run, line);
}

}  // namespace qx7::setup
