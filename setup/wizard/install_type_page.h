// The install type page ("FInstTypeDlgProc" 4800): the chosen editions' full predefined set
// or a hand-picked one, each with its size in whole megabytes, and a text that explains the
// choice for the chosen editions.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Whole megabytes as the page shows them: any size but zero counts one more, then the
// fraction is cut ("%d"): 0.0 gives "0", 0.05 "1", 12.0 "13", 12.3 "13".
std::string WholeMB(double mb);

// The id of the explanatory text for the selected editions (5360, 5460 or 5660).
unsigned InstallTypeTextId(const SetupRun& run);

// Builds the two sizes once (again after the edition page reported a changed choice) under
// the modeless note 5101: it re-reads the installed path, measures BaseSizeText and
// EditionSizeText (Web Connection adds 2.2 MB to both), and on Windows NT 3.50 takes the
// administration tools out of EditionMask for the rest of the run. Then shows the page:
// Back goes to the edition page, Continue to the target directory page for the predefined
// set ("IRadioDefault" "1") or the custom page otherwise; Help does nothing. Returns 0, or
// 135 when a list or symbol cannot be written. A silent run builds and shows nothing.
int InstallTypePage(SetupRun& run);

}  // namespace qx7::setup
