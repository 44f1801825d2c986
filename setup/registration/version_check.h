// The comparison of this setup's edition levels with the installed ones: a run never
// lowers an installed edition's level, and warns about installed editions it leaves lower.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// Which editions a downgrade check looks at: before the choice, the installed editions'
// version and release; after it, the chosen editions' modification and service level.
enum class DowngradeScope : int { kInstalled = 0, kChosen = 1 };

// 0, or the refusal code (kVersionLoweredRefused, kReleaseLoweredRefused,
// kLevelLoweredRefused) after the refusal was reported.
int CheckVersionDowngrade(SetupRun& run, DowngradeScope scope);
// After the choice: sets SameLevelInstalled and warns about installed editions this run
// leaves at a lower level.
void CompareInstalledLevels(SetupRun& run);

}  // namespace qx7::setup
