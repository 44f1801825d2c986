/*
 * Checks the event words and the dialog table against numbers written out by hand. The first tests
 * fix how a word becomes a code and that the lookups by word and by code agree. A parameterized
 * test then compares the events of each listed dialog with the codes expected of it, and the last
 * test counts the table, so that a dialog added on one side only is noticed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialogs/event_words.h"
#include "dialogs/procedures.h"

namespace qx7::dialogs {
namespace {

// The codes follow from the first two letters: BACK is 66 + 65 = 131 and MCHELP is 77 + 67 = 144.
// The size check makes a word added to kEventWords fail here until it is listed, and comparing
// pointers proves that both lookups reach the same entry.
TEST(EventWords, EachWordGivesItsListedCode) {
  struct Row {
    const char* word;
    uint16_t code;
  };
  // The codes the setup acts on; 144 is the extra help page of the custom page's help.
  const Row rows[] = {{"BACK", 131}, {"CANCEL", 132}, {"ADMIN", 133},    {"DESCRIPTION", 137}, {"HELP", 141},
                      {"MCHELP", 144}, {"CONTINUE", 146}, {"README", 151}, {"NLS", 154},         {"EXIT", 157}};
  ASSERT_EQ(std::size(rows), std::size(kEventWords));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.word);
    EXPECT_EQ(EventCode(r.word), r.code);
    const EventWord* e = FindEventWord(r.word);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->code, r.code);
    EXPECT_EQ(FindEventCode(r.code), e);
    EXPECT_LE(std::string(r.word).size(), 14u) << "the setup reads at most 14 characters";
  }
}

// Covers words shorter than two bytes, where a missing byte adds nothing. The 0xFF pair gives 255
// + 255 = 510, which fails if the bytes are summed as signed char or the result is cut to eight
// bits.
TEST(EventWords, CodeIsTheUnsignedSumOfTheFirstTwoBytes) {
  EXPECT_EQ(EventCode(""), 0);
  EXPECT_EQ(EventCode("B"), 66);
  EXPECT_EQ(EventCode("BB"), 132);  // any word of code 132 is a Cancel
  EXPECT_EQ(EventCode("\xFF\xFF"), 510);
  EXPECT_EQ(EventCode("BACKWARDS"), EventCode("BA"));
}

// The events each dialog of the library must offer: the codes the setup acts on.
struct ContractRow {
  const char* procedure;
  unsigned id;
  std::vector<uint16_t> codes;
};

// Codes are plain numbers, not the kEvent constants, so a changed word cannot alter both sides at
// once. Their order does not matter. Modeless dialogs and billboards offer no events, hence the
// empty lists.
const std::vector<ContractRow> kContract = {
    {"FInfoDlgProc", 6500, {132, 141, 146, 151, 157}},
    {"FProdDlgProc", 5800, {131, 132, 141, 146, 157}},
    {"FInstTypeDlgProc", 4800, {131, 132, 146, 157}},
    {"FInstTypeDlgProc", 6700, {132, 146, 157}},
    {"FFullInstDlgProc", 6600, {131, 132, 141, 146, 157}},
    {"FCustInstDlgProc", 6900, {131, 132, 133, 137, 141, 146, 154, 157}},
    {"FConfirmDlgProc", 5300, {132, 146, 157}},
    {"FToolkitDlgProc", 5100, {132, 141, 146, 157}},
    {"FLangDlgProc", 4900, {132, 141, 146, 157}},
    {"FSummaryDlgProc", 4700, {131, 132, 141, 146, 157}},
    {"FWWWInstDlgProc", 6000, {131, 132, 146, 157}},
    {"FInfo0DlgProc", 400, {132, 146, 157}},
    {"FInfo0DlgProc", 600, {132, 146, 157}},
    {"FInfo0DlgProc", 1205, {132, 146, 157}},
    {"FInfo0DlgProc", 1210, {132, 146, 157}},
    {"FInfo0DlgProc", 1400, {132, 146, 157}},
    {"FInfo0DlgProc", 2800, {132, 146, 157}},
    {"FInfo0DlgProc", 6300, {131, 132, 146, 157}},
    {"FInfo0DlgProc", 6400, {132, 146, 157}},
    {"FInfo0DlgProc", 700, {132, 146}},
    {"FQuitDlgProc", 200, {132, 146, 157}},
    {"FRegInfo0DlgProc", 1100, {132, 146, 157}},
    {"FHelpDescDlgProc", 5120, {132, 157}},
    {"FHelpButtDlgProc", 5108, {132, 137, 144, 157}},
    {"FHelpButtDlgProc", 5109, {132, 137, 157}},
    {"FHelpButtDlgProc", 5110, {132, 137, 157}},
    {"FHelpButtDlgProc", 5111, {132, 137, 157}},
    {"FHelpButtDlgProc", 5114, {132, 137, 157}},
    {"FHelpButtDlgProc", 5115, {132, 137, 157}},
    {"FHelpButtDlgProc", 5116, {132, 137, 157}},
    {"FModelessDlgProc", 2900, {}},
    {"FModelessDlgProc", 5000, {}},
    {"FModelessDlgProc", 5101, {}},
    {"FBill1DlgProc", 7050, {}},
    {"FBill8DlgProc", 7050, {}},
};

class DialogEvents : public testing::TestWithParam<ContractRow> {};

// A multiset keeps duplicates, so two words with the same code fail even when that code is
// expected once. A word must also be in kEventWords, or its button would get an empty label.
TEST_P(DialogEvents, OfferExactlyTheCodesActedOnEachOnce) {
  const ContractRow& row = GetParam();
  const DialogTemplate* t = FindDialogTemplate(row.procedure, row.id);
  ASSERT_NE(t, nullptr);
  std::multiset<uint16_t> offered;
  for (const auto& word : t->events) {
    EXPECT_NE(FindEventWord(word), nullptr) << word;
    offered.insert(EventCode(word));
  }
  EXPECT_EQ(offered, std::multiset<uint16_t>(row.codes.begin(), row.codes.end()));
}

INSTANTIATE_TEST_SUITE_P(Contract, DialogEvents, testing::ValuesIn(kContract),
                         [](const testing::TestParamInfo<ContractRow>& row) {
                           // Test names must be unique: FInfo0DlgProc occurs with several ids and
                           // 7050 with two procedures, so both parts are needed, as in
                           // FInfo0DlgProc_700.
                           return std::string(row.param.procedure) + "_" + std::to_string(row.param.id);
                         });

// The key is the pair, as the billboards share one id. The contract's 35 rows and the 6 unlisted
// billboards make 41 pairs.
TEST(DialogTemplates, EveryIdBelongsToOneRowOfItsProcedure) {
  std::set<std::pair<std::string, unsigned>> seen;
  for (const auto& t : DialogTemplates())
    for (unsigned id : t.ids) EXPECT_TRUE(seen.insert({t.procedure, id}).second) << t.procedure << " " << id;
  // Every dialog of the contract is there, and nothing else.
  EXPECT_EQ(seen.size(), kContract.size() + 6);  // FBill2..FBill7 are not listed above
  // A known procedure with a foreign id and an unknown procedure with a known id must both give
  // null, so neither half matches alone.
  EXPECT_EQ(FindDialogTemplate("FProdDlgProc", 5801), nullptr);
  EXPECT_EQ(FindDialogTemplate("FNoSuchDlgProc", 5800), nullptr);
}

}  // namespace
}  // namespace qx7::dialogs
