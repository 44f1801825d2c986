// The comparison of this setup's edition levels with the installed ones: a run never
// lowers an installed edition's level, and warns about installed editions it leaves lower.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// mode 0: before the choice, over the installed editions; mode 1: over the chosen ones.
// 0, or the refusal code (925, 950, 975) after the refusal was reported.
int CheckVersionDowngrade(SetupRun& run, int mode);
// After the choice: sets SameLevelInstalled and warns about installed editions this run
// leaves at a lower level.
void CompareInstalledLevels(SetupRun& run);

}  // namespace qx7::setup
