// The help pages of the wizard: a list of topics with one description each, filled before
// the page is shown, and the larger description window reachable from every help page.
// Each page's help rebuilds "HelpTopicListIn" and "HelpDescListIn" from scratch, so it
// shows its own topics whatever help was open before. In a silent run the lists are built
// and nothing is shown.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// The code a help page returns when a topic or description cannot be added to its list;
// the calling page then ends with it.

// Help pages ("FHelpButtDlgProc"): 0, or 135 when a list item cannot be added.
int ShowEditionHelp(SetupRun& run);      // 5114, the edition page
// 5108, the custom component page: also sets "Components" (removed again when the help
// closes) and "CHelpSeen" (kept for the rest of the run) to "Y"; its "More help" event
// opens 5111.
int ShowCustomHelp(SetupRun& run);
int ShowToolsHelp(SetupRun& run);        // 5109, the language and tools windows
int ShowTargetHelp(SetupRun& run);       // 5115, the target directory page
int ShowWelcomeHelp(SetupRun& run);      // 5116, the welcome page
int ShowSummaryHelp(SetupRun& run);      // 5110, the summary page

// The description window (5120 "FHelpDescDlgProc") and the custom page's further help page
// (5111), over the lists as they stand; each runs until Cancel or Exit and returns 0.
int ShowHelpDescription(SetupRun& run);
int ShowMoreCustomHelp(SetupRun& run);

}  // namespace qx7::setup
