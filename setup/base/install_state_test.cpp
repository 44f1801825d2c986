/*
 * Pins the tables and starting values that a newly built SetupRun carries. Each test builds its
 * own run, so no test depends on another's changes. The first test checks that the component bits
 * are usable as a mask; the edition tests rely on this when they turn masks back into short names
 * through the same component table. The last test fixes the starting state and samples of the
 * other tables, so a moved row or changed default shows up here.
 */
#include "setup/base/install_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qx7::setup {
namespace {

TEST(Catalogue, BitsFollowTheRowsAndBooksFormTheDocumentationMask) {
  SetupRun run;
  EXPECT_EQ(run.components[0].bit, 0x08000000u);   // www
  EXPECT_EQ(run.components[27].bit, 0x00000001u);  // tchin
  // Rows 9 to 15 are the book components; moving one out of this range, or another component into
  // it, breaks the match with kDocumentationBits.
  uint32_t books = 0;
  for (int r = 9; r <= 15; ++r) books |= run.components[r].bit;
  EXPECT_EQ(books, kDocumentationBits);
  uint32_t all = 0;
  for (const auto& c : run.components) {
    // The mask collected so far must not contain this row's bit. Two rows sharing a bit could not
    // be told apart in an edition mask.
    EXPECT_EQ(all & c.bit, 0u) << c.shortName << " shares a bit";
    all |= c.bit;
    // The pointer difference is the row index: rows 0 to 15 must have a titleId of zero and rows
    // from 16 on a nonzero one.
    EXPECT_EQ(c.titleId != 0, &c - &run.components[0] >= 16) << c.shortName;
  }
  // Together with the overlap check this shows that the low 28 bits are all taken and no higher
  // bit is used.
  EXPECT_EQ(all, 0x0FFFFFFFu);
  EXPECT_STREQ(run.components[14].fileList, "install\\docdc.fls");
  EXPECT_STREQ(run.components[21].fileList, "install\\sample.fls");
}

struct EditionCase {
  int row;
  const char* base;       // short names of the base mask, blank-separated
  const char* optional;
};

// The names stand in component table order, because Decode walks the table and the result is
// compared as one text.
const EditionCase kEditionCases[] = {
    {kServer, "common engn cengn cs clp server",
     "docbd docig docmr docpd docsr dbnav pe pmon docs odbc jap kor schin tchin"},
    {kSingleUser, "adt common engn cengn clp",
     "docad docbd docig docmr docpd docsr dbnav pe pmon docs odbc samples jap kor schin tchin"},
    {kGatewayMultiUser, "common cengn cs clp hxgt", "docbd docdu docmr dbnav pe pmon docs odbc jap kor schin tchin"},
    {kGatewaySingleUser, "common cengn clp hxgt",
     "docbd docdu docmr dbnav pe pmon docs odbc config sna jap kor schin tchin"},
    {kDevelopersKit, "adt common clp", "docad docbd docmr docpd docsr dbnav pe pmon docs odbc samples"},
    {kWebConnection, "www common", "docmr"},
    {kRuntimeKit, "common", "docmr dbnav pe pmon docs odbc"},
};

// Mask bits that belong to no component add nothing to the text, and an empty mask gives an empty
// text.
std::string Decode(const SetupRun& run, uint32_t mask) {
  std::string out;
  for (const auto& c : run.components)
    if (mask & c.bit) out += (out.empty() ? "" : " ") + std::string(c.shortName);
  return out;
}

class EditionMasks : public ::testing::TestWithParam<EditionCase> {};

TEST_P(EditionMasks, DecodeToTheirComponents) {
  SetupRun run;
  const auto& c = GetParam();
  EXPECT_EQ(Decode(run, run.editions[c.row].baseMask), c.base);
  EXPECT_EQ(Decode(run, run.editions[c.row].optionalMask), c.optional);
}

// Test names must be unique within the suite, so each edition row can have one case here.
std::string RowName(const ::testing::TestParamInfo<EditionCase>& p) { return "Row" + std::to_string(p.param.row); }

INSTANTIATE_TEST_SUITE_P(Editions, EditionMasks, ::testing::ValuesIn(kEditionCases), RowName);

TEST(InstallStateStart, ValuesOfAFreshRun) {
  SetupRun run;
  const InstallState& s = run.state;
  EXPECT_EQ(s.PredefinedInstall, 1u);
  EXPECT_EQ(s.NoProductInstalled, 1u);
  EXPECT_EQ(s.ResponseFileValid, 1u);
  EXPECT_EQ(s.LogOptionValid, 1u);
  EXPECT_EQ(s.MessageLength, 256u);
  EXPECT_EQ(s.Page, WizardPage::kInstallType);
  EXPECT_EQ(s.Silent, 0u);
  EXPECT_EQ(s.InstallMask, 0u);
  EXPECT_EQ(s.LogDirectory, "C:\\QX7LOG");
  EXPECT_EQ(s.RegistryBackupFile, "C:QX7ZORKy.sav");
  EXPECT_EQ(s.ServiceLevel, "WR08117");
  EXPECT_EQ(run.editions[kGatewayMultiUser].newLevel.release, 3u);
  EXPECT_EQ(run.editions[kGatewaySingleUser].newLevel.release, 4u);
  EXPECT_EQ(run.editions[kGatewaySingleUser].newLevel.modification, 0u);
  // Stops the test on a wrong size, because the lines below index into the vector.
  ASSERT_EQ(run.environment.size(), 8u);
  EXPECT_EQ(run.environment[3].name, "Include");
  EXPECT_EQ(run.environment[3].prepend, 1);
  EXPECT_EQ(run.environment[5].underInstallDir, 0);
  EXPECT_EQ(run.ResponseKeyword("REBOOT")->value, "N");
  EXPECT_EQ(run.environmentKeywords.size(), 17u);
  EXPECT_EQ(run.configurationParameters.size(), 52u);
  EXPECT_EQ(run.configurationParameters[46].name, "SYSCTRL_GROUP");
  EXPECT_EQ(run.configurationParameters[46].windows95, 0u);
}

}  // namespace
}  // namespace qx7::setup
