#include "removal_plan.h"

namespace qx7::uninstall {

using product::CatalogueBit;
using product::kCatalogueComponentCount;
using product::kCatalogueEditionCount;
using product::kCatalogueEditions;
using product::kFirstAdditionalRow;
using product::kWebConnectionRow;

RemovalPlan PlanRemoval(const InstalledProduct& product, uint32_t removeMask) {
  RemovalPlan plan;
  plan.counts = product.counts;
  for (int e = 0; e < kCatalogueEditionCount; ++e)
    plan.remaining[e] = product.installed[e] && !(removeMask & (1u << e));

  for (int e = 0; e < kCatalogueEditionCount; ++e) {
    if (!product.installed[e] || plan.remaining[e] || e == kWebConnectionRow) continue;
    for (int r = 0; r < kFirstAdditionalRow; ++r)
      if ((product.listed[e] & CatalogueBit(r)) && plan.counts[r] > 0) --plan.counts[r];
  }
  if (product.installed[kWebConnectionRow] && !plan.remaining[kWebConnectionRow]) {
    const auto& web = kCatalogueEditions[kWebConnectionRow];
    for (int r = 0; r < kFirstAdditionalRow; ++r) {
      if (!((web.baseMask | web.optionalMask) & CatalogueBit(r))) continue;
      uint32_t listings = 0;
      for (int e = 0; e < kCatalogueEditionCount; ++e)
        if (plan.remaining[e] && (product.listed[e] & CatalogueBit(r))) ++listings;
      if (plan.counts[r] > listings) plan.counts[r] = listings;
    }
  }

  bool anyLeft = false;
  for (bool left : plan.remaining) anyLeft = anyLeft || left;
  for (int r = kFirstAdditionalRow; r < kCatalogueComponentCount; ++r) {
    bool usable = false;
    for (int e = 0; e < kCatalogueEditionCount; ++e) {
      const auto& edition = kCatalogueEditions[e];
      if (plan.remaining[e] && ((edition.baseMask | edition.optionalMask) & CatalogueBit(r))) usable = true;
    }
    if (!usable) plan.counts[r] = 0;
  }
  if (!anyLeft) plan.counts.fill(0);
  bool counted = false;
  for (uint32_t c : plan.counts) counted = counted || c > 0;
  plan.nothingLeft = !anyLeft && !counted;
  return plan;
}

}  // namespace qx7::uninstall
