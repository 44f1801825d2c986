// The registry entry points the recursive key deletion calls, bound from ADVAPI32.DLL at
// start-up, so that a system without them is found before anything is changed.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/registry_functions.h"

namespace qx7::setup {


// Loads ADVAPI32.DLL and binds the entry points. 1 when the library and the six required
// ones were found; else 0 with the library released again, after TellFailure names the
// library or the first entry point missing and the system error.
int BindRegistryFunctions(SetupRun& run);
// Releases the library bound at start (nothing when none is bound).
void ReleaseRegistryFunctions(SetupRun& run);
// The bound entry points (all null before a successful bind).
const RegistryFunctions& BoundRegistryFunctions(const SetupRun& run);

}  // namespace qx7::setup
