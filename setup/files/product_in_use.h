// Whether a running copy of the product holds its system library open, which would make
// the copy step fail on it.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// Opens InstallDirectory + "bin\qx7sys.dll" for reading and writing without sharing:
// 0 when it could be opened (or closed again), -1 when it is in use (access denied or a
// sharing violation; the library's path and the reason are logged), any other system error
// code as it came (2 on a first installation). The driver asks once with the directory it
// starts with, and again once the product tree named the installed copy's directory.
int CheckProductInUse(SetupRun& run);

}  // namespace qx7::setup
