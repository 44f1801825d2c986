// Enabling one privilege of the setup's own process token (the registry's save and restore
// need theirs). An enabled privilege stays enabled for the rest of the run.
#pragma once

#include "setup/base/result_codes.h"

namespace qx7::setup {

// Enables the named privilege ("SeRestorePrivilege" ...). 0 when it is enabled; 101 when
// the token cannot be opened; 102 when the name is unknown; otherwise the thread's last
// error after the adjustment (ERROR_NOT_ALL_ASSIGNED, 1300, when the session lacks it).
int EnablePrivilege(const char* name);

}  // namespace qx7::setup
