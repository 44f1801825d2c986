// Whether a running copy of the product holds its system library open, which would make
// the copy step fail on it.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// Opens InstallDirectory + "bin\qx7sys.dll" for reading and writing without sharing:
// 0 when it could be opened (or closed again), -1 when it is in use (access denied or a
// sharing violation), any other system error code as it came (2 on a first installation).
int CheckProductInUse(SetupRun& run);

}  // namespace qx7::setup
