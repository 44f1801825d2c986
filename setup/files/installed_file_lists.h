// The list of each installed component's files in the "install" folder of the install
// directory, for a later removal of the product.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// Computes this run's reference increments, then extends each installed component's list
// without duplicates. 0, or 250 when a list file cannot be opened or a name of the setup
// script cannot be read for it (logged).
int WriteInstalledFileLists(SetupRun& run);

}  // namespace qx7::setup
