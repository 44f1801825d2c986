// Sizes of component choices, measured by filling the toolkit's copy list and asking what
// it costs on the target drive, and the free-space rule the pages and the silent run apply.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

constexpr int64_t kFreeSpaceReserve = 1048576;
constexpr int64_t kWebConnectionExtra = 2306867;

// Megabytes the components of mask (except "docs") need on the target drive; text gets the
// "%3.1f" form. Leaves the copy list filled with them.
double CopyListCostMB(SetupRun& run, uint32_t mask, std::string& text);
// The same for one catalogue row, whatever its name.
double ComponentCostMB(SetupRun& run, int row, std::string& text);
// True when installing mask would leave no more than the reserve (plus the Web Connection
// extra when that edition is selected) free on the target drive.
bool SpaceShortage(SetupRun& run, uint32_t mask);

// The free space of the target drive in megabytes, as a "%3.1f" text.
std::string FreeSpaceText(SetupRun& run);

// How a "CopyCost" item reads as bytes: after a minus sign, the negative of the digits
// that follow it; otherwise the decimal number.
int64_t CostItemBytes(const std::string& item);

}  // namespace qx7::setup
