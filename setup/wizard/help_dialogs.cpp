#include "setup/wizard/help_dialogs.h"

#include <string>
#include <vector>

#include "toolkit/symbols.h"
#include "setup/base/dialog_runner.h"

namespace qx7::setup {

namespace {

constexpr const char* kHelpPage = "FHelpButtDlgProc";
constexpr const char* kDescriptionWindow = "FHelpDescDlgProc";
constexpr unsigned kCustomHelpId = 5108;
constexpr unsigned kMoreCustomHelpId = 5111;
constexpr unsigned kDescriptionId = 5120;
constexpr uint16_t kEventMoreHelp = 144;

// One list item: a string of the dialog library, or the text joined from it and the ids
// after it. Id 0 stands for the empty text.
struct HelpText {
  unsigned id;
  bool joined = false;
};
constexpr HelpText Joined(unsigned id) { return {id, true}; }

struct HelpPage {
  unsigned dialog;
  std::vector<HelpText> topics;
  std::vector<HelpText> descriptions;
};

const HelpPage kEditionHelp{5114,
                            {{50}, {54}, {55}, {53}, {432}, {433}, {434}, {435}},
                            {Joined(140), Joined(160), Joined(210), Joined(190), {362}, {363}, {364}, {365}}};
const HelpPage kCustomHelp{
    kCustomHelpId,
    {{0}, {440}, {441}, {437}, {445}, {430}, {431}, {432}, {433}, {434}, {435}},
    {{0}, Joined(670), Joined(380), Joined(460), {678}, {360}, {361}, {362}, {363}, {364}, {365}}};
// Each help names the buttons its page shows and no other: the tools and languages
// windows have no Back or Description but Cancel, the target directory page no space
// available but Cancel, the welcome page Readme and no Back, the summary Continue and Cancel.
const HelpPage kToolsHelp{5109,
                          {{442}, {443}, {438}, {439}, {446}, {434}},
                          {Joined(390), Joined(410), {368}, {369}, {388}, {389}}};
const HelpPage kTargetHelp{5115,
                           {{441}, {437}, {432}, {436}, {434}, {435}},
                           {{679}, Joined(460), {362}, {366}, {364}, {365}}};
const HelpPage kWelcomeHelp{5116, {{433}, {447}, {434}, {435}}, {{363}, {367}, {364}, {365}}};
const HelpPage kSummaryHelp{5110, {{432}, {433}, {434}, {435}}, {{362}, {386}, {364}, {365}}};

std::string TextOf(SetupRun& run, const HelpText& t) {
  if (t.id == 0) return "";
  return t.joined ? LoadJoinedText(run, t.id) : LoadDialogString(run, t.id, 260);
}

// Empties list and fills it with texts; false when an item cannot be added.
bool FillList(SetupRun& run, const char* list, const std::vector<HelpText>& texts) {
  DeleteSymbol(run, list);
  for (const HelpText& t : texts)
    if (!FAddListItem(list, TextOf(run, t).c_str())) return false;
  return true;
}

// Runs dialog until Cancel or Exit, then pops it.
int RunUntilClosed(SetupRun& run, unsigned dialog, const char* procedure) {
  if (run.state.Silent) return 0;
  for (;;) {
    uint16_t e = EventCode(RunDialog(run, dialog, procedure));
    if (e == kEventCancel || e == kEventExit) break;
  }
  PopDialogs(run, 1);
  return 0;
}

int ShowHelpPage(SetupRun& run, const HelpPage& page) {
  if (!FillList(run, "HelpTopicListIn", page.topics)) return kListFailed;
  if (!FillList(run, "HelpDescListIn", page.descriptions)) return kListFailed;
  const bool custom = page.dialog == kCustomHelpId;
  if (custom) {
    WriteSymbol(run, "Components", "Y");
    WriteSymbol(run, "CHelpSeen", "Y");
  }
  if (run.state.Silent) return 0;
  for (;;) {
    uint16_t e = EventCode(RunDialog(run, page.dialog, kHelpPage));
    if (e == kEventCancel || e == kEventExit) break;
    if (e == kEventDescription) {
      ShowHelpDescription(run);
    } else if (e == kEventMoreHelp && custom) {
      ShowMoreCustomHelp(run);
    }
  }
  if (custom || &page == &kToolsHelp) DeleteSymbol(run, "Components");
  PopDialogs(run, 1);
  return 0;
}

}  // namespace

int ShowEditionHelp(SetupRun& run) { return ShowHelpPage(run, kEditionHelp); }
int ShowCustomHelp(SetupRun& run) { return ShowHelpPage(run, kCustomHelp); }
int ShowToolsHelp(SetupRun& run) { return ShowHelpPage(run, kToolsHelp); }
int ShowTargetHelp(SetupRun& run) { return ShowHelpPage(run, kTargetHelp); }
int ShowWelcomeHelp(SetupRun& run) { return ShowHelpPage(run, kWelcomeHelp); }
int ShowSummaryHelp(SetupRun& run) { return ShowHelpPage(run, kSummaryHelp); }

int ShowHelpDescription(SetupRun& run) { return RunUntilClosed(run, kDescriptionId, kDescriptionWindow); }
int ShowMoreCustomHelp(SetupRun& run) { return RunUntilClosed(run, kMoreCustomHelpId, kHelpPage); }

}  // namespace qx7::setup
