// The counting rule of a removal: which counts the removed editions account for, and when
// an additional component or the whole product goes.
#include "removal_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <vector>

namespace qx7::uninstall {
namespace {

using product::CatalogueBit;

// Rows by short name, for readable cases.
constexpr int kWww = 0, kAdt = 1, kCommon = 2, kEngn = 3, kClp = 6, kDocad = 9, kDocmr = 13, kDbnav = 16,
              kOdbc = 20, kSamples = 21;
constexpr int kServer = 0, kKit = 4, kWeb = 5, kRuntime = 6;

struct PlanCase {
  const char* name;
  std::map<int, uint32_t> counts;                // component row -> RefCount before
  std::map<int, std::vector<int>> listings;     // installed edition -> the base rows it lists
  std::vector<int> removed;                      // editions removed
  std::map<int, uint32_t> after;                 // rows whose count is not 0 afterwards
  bool nothingLeft;
};
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

const PlanCase kCases[] = {
    {"TheLastEditionTakesEverything",
     {{kCommon, 1}, {kEngn, 1}, {kDbnav, 1}, {kOdbc, 1}},
     {{kServer, {kCommon, kEngn}}},
     {kServer},
     {},
     true},
    {"TheKitOverTheServerTakesOnlyWhatTheServerCannotUse",
     {{kCommon, 2}, {kClp, 2}, {kEngn, 1}, {kAdt, 1}, {kDocad, 1}, {kDbnav, 1}, {kOdbc, 1}, {kSamples, 1}},
     {{kServer, {kCommon, kClp, kEngn}}, {kKit, {kCommon, kClp, kAdt, kDocad}}},
     {kKit},
     {{kCommon, 1}, {kClp, 1}, {kEngn, 1}, {kDbnav, 1}, {kOdbc, 1}},
     false},
    // The Web Connection lists nothing and counts again on every run that chose it.
    {"TheWebConnectionGivesBackEveryRunsCounts",
     {{kWww, 2}, {kCommon, 3}, {kDocmr, 2}},
     {{kServer, {kCommon}}, {kWeb, {}}},
     {kWeb},
     {{kCommon, 1}},
     false},
    {"TheServerGoesWhileTheWebConnectionStays",
     {{kWww, 1}, {kCommon, 2}, {kEngn, 1}, {kDbnav, 1}},
     {{kServer, {kCommon, kEngn}}, {kWeb, {}}},
     {kServer},
     {{kWww, 1}, {kCommon, 1}},
     false},
    {"TheWebConnectionWithItsRuntime",
     {{kWww, 1}, {kCommon, 2}, {kOdbc, 1}},
     {{kWeb, {}}, {kRuntime, {kCommon}}},
     {kWeb, kRuntime},
     {},
     true},
    // A listing the count never followed (a re-run that added a component) stays at 0.
    {"AListingWithoutACountDoesNotWrapAround",
     {{kCommon, 2}, {kClp, 1}},
     {{kServer, {kCommon, kClp, kDocad}}, {kKit, {kCommon}}},
     {kServer},
     {{kCommon, 1}},
     false},
};

class PlanRemovalTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRemovalTest, LowersWhatTheRemovedEditionsAccountFor) {
  const PlanCase& c = GetParam();
  InstalledProduct product;
  for (const auto& [row, count] : c.counts) product.counts[row] = count;
  for (const auto& [edition, rows] : c.listings) {
    product.installed[edition] = true;
    for (int row : rows) product.listed[edition] |= CatalogueBit(row);
  }
  uint32_t mask = 0;
  for (int e : c.removed) mask |= 1u << e;
  RemovalPlan plan = PlanRemoval(product, mask);
  for (int r = 0; r < product::kCatalogueComponentCount; ++r) {
    auto it = c.after.find(r);
    EXPECT_EQ(plan.counts[r], it == c.after.end() ? 0u : it->second) << product::kCatalogueComponents[r].description;
  }
  EXPECT_EQ(plan.nothingLeft, c.nothingLeft);
  for (int e : c.removed) EXPECT_FALSE(plan.remaining[e]);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanRemovalTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::uninstall
