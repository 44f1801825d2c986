// What removing editions does to the product's reference counts: the rule the uninstaller
// follows, kept apart from the registry so that it can be checked row by row.
//
// The setup counts a base component (rows 0 to 15) once per edition that installed it and
// lists it under that edition's CurrentVersion\Components; the Web Connection has no key of
// its own, counts its base components again on every run that chose it and lists nothing.
// An additional component (rows 16 to 27) is counted once, whoever installed it.
//
// So removing an edition lowers each base component it lists by one. Removing the Web
// Connection takes its component to 0 and brings the other components of its masks down to
// what the remaining listings account for. An additional component goes when no edition
// left has it in its masks. When no edition is left, every count goes to 0.
#pragma once

#include <array>
#include <cstdint>

#include "product/catalogue.h"

namespace qx7::uninstall {

struct InstalledProduct {
  std::array<uint32_t, product::kCatalogueComponentCount> counts{};  // RefCount, 0 without a key
  std::array<bool, product::kCatalogueEditionCount> installed{};
  // The base components each edition lists (as component bits).
  std::array<uint32_t, product::kCatalogueEditionCount> listed{};
};

struct RemovalPlan {
  std::array<uint32_t, product::kCatalogueComponentCount> counts{};  // after the removal
  std::array<bool, product::kCatalogueEditionCount> remaining{};     // editions left installed
  bool nothingLeft = false;  // no edition and no counted component remain
};

// The counts after removing the editions of removeMask (bit e for edition row e; only
// installed ones count).
RemovalPlan PlanRemoval(const InstalledProduct& product, uint32_t removeMask);

}  // namespace qx7::uninstall
