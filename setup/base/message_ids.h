// Message numbers of the catalogue (qx7imsg.dll) that more than one place of the setup
// reports. A number used in one place only stays beside its use.
#pragma once

#include <cstdint>

namespace qx7::setup {

constexpr uint32_t kFallbackMessage = 0x40000010;        // "the message ... cannot be shown"
constexpr uint32_t kRestartFailedMessage = 0x4000000F;   // Windows could not be restarted
constexpr uint32_t kRegistryFailureMessage = 0x40000019; // a registry key or value not written
constexpr uint32_t kNoEditionMessage = 0x4000008C;       // no edition chosen on the edition page
constexpr uint32_t kNoInstallableEditionMessage = 0x4000009B;  // silent: nothing to install
constexpr uint32_t kNotOnWindows95Message = 0x40000054;  // an edition Windows 95 cannot run
constexpr uint32_t kShortageMessage = 0x40000113;        // not enough free space on the target
constexpr uint32_t kBadTargetMessage = 0xC000006B;       // a directory that cannot be a target

}  // namespace qx7::setup
