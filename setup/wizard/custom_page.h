// The custom components page ("FCustInstDlgProc" 6900): eight rows of optional parts with
// their sizes, the rows that cannot be chosen greyed, the administration tools and languages
// sub-dialogs, a description viewer for any row and the target directory field. The page
// only prepares the lists and accepts the path; the summary page reads the checked rows,
// tools and languages back and turns them into InstallMask.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// The code a page returns when a direct list or symbol write fails.

// Builds the dynamic lists (sizes, check states, greyed rows) when
// CustomDynamicListsBuilt is 0 and the fixed lists (titles, descriptions, questions, path)
// once per run, then shows the page until Back or Continue. Back goes to the install type
// page; Continue to the web directories page (Web Connection selected) or the summary,
// taking the typed path as the target directory unless an installed copy fixes it; a
// rejected path keeps the page. Returns 135 when a list cannot be built; otherwise on Back
// the result of the most recent sub-dialog of this visit, on Continue that of the path
// check (0) when one was made. A silent run builds the lists and shows nothing.
int CustomComponentsPage(SetupRun& run);

// The sub-dialogs of the page, each 0 or 135 when its lists cannot be built: the
// administration tools ("FToolkitDlgProc" 5100), the languages ("FLangDlgProc" 4900) and
// the description of the row named by "CDescription" ("FConfirmDlgProc" 5300).
int ShowToolsDialog(SetupRun& run);
int ShowLanguagesDialog(SetupRun& run);
int ShowDescriptionDialog(SetupRun& run);

}  // namespace qx7::setup
