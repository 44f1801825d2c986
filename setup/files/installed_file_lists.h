// The list of each installed component's files in the "install" folder of the install
// directory, for a later removal of the product.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// Extends each installed component's list without duplicates. 0, or 250 when a list file
// cannot be opened or written or a name of the setup script cannot be read for it (logged).
// A list the run cannot complete, here or because a toolkit call ends the run while it is
// written, is put back as the run found it: deleted when this run made it, cut back to its
// earlier length when it extended it (QX70237I).
int WriteInstalledFileLists(SetupRun& run);

}  // namespace qx7::setup
