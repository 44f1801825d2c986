// The target directory page ("FFullInstDlgProc" 6600), which ends a predefined install:
// the space the chosen editions need, the target directory (fixed when an installed copy
// of the product is found), and the free-space check of the target drive.
#pragma once

#include <cstdint>

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

// Given by a silent run that meets a disk shortage.

// Builds the page's lists once, sets the caption of its forward button ("Next >" while the
// web directories page follows, else "Install") and shows it. Back returns to the edition
// page (Web Connection only) or the install type page. Continue commits the predefined
// install: PredefinedInstall, InstallMask := EditionMask, ODBCDriverManagerWanted, and the
// typed directory as the target (upper case, final backslash) unless an installed copy
// fixes it; a rejected directory keeps the page. A shortage on the target drive shows
// information dialog 6300, whose Back keeps the page; otherwise the wizard goes on to the
// web directories page (Web Connection) or is done. Returns 0, 135 when a list cannot be
// built, 112 for a shortage in a silent run. A silent run builds the lists and shows nothing.
int TargetDirectoryPage(SetupRun& run);

}  // namespace qx7::setup
