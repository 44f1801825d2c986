// The screens of the dialog library as the text UI builds them, without a terminal: which
// symbols each screen reads, what it shows, and what it writes back in the forms the setup
// reads.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dialog_test_support.h"
#include "dialogs/event_words.h"
#include "dialogs/procedures.h"
#include "screen.h"
#include "string_table_source.h"

namespace qx7::dialogs {
namespace {

using Items = std::vector<std::string>;

// The table is parsed on the first call and kept for the rest of the run, so the tests share one
// parse and the returned reference stays valid. Tests take their expected texts from here, which
// lets a wording change in the string source pass without edits to them.
const messages::StringTable& Table() {
  static const messages::StringTable table = messages::ReadStringTable(QX7_DIALOG_STRINGS_SOURCE);
  return table;
}

std::string Text(unsigned id) { return Table().Load(id); }

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
// After a failed lookup the caller therefore goes on with an empty request instead of a null
// template.
DialogRequest Request(const std::string& procedure, unsigned id) {
  const DialogTemplate* t = FindDialogTemplate(procedure, id);
  EXPECT_NE(t, nullptr) << procedure << " " << id;
  return t ? MakeDialogRequest(*t, procedure, id, Text) : DialogRequest{};
}

// A screen shown over symbols: the states as shown, those the user changes, and the write-back.
class Screen : public ::testing::Test {
 protected:
  // Takes a snapshot of the symbols: shown stays as the baseline, states is the copy a test edits.
  // Symbols assigned afterwards have no effect until the next Show, and that call overwrites
  // states, so a reference from Control must be fetched again after it.
  void Show(const std::string& procedure, unsigned id) {
    request = Request(procedure, id);
    shown = ReadControls(request, symbols);
    states = shown;
  }
  // Without an item the first control over the symbol is taken. Give the item where several
  // controls share one symbol, as with WTextListIn; items count from 1.
  ControlState& Control(const std::string& symbol, int item = -1) {
    for (auto& s : states)
      if (s.control.symbol == symbol && (item < 0 || s.control.item == item)) return s;
    // The failure is recorded but doesn't stop the test, since a reference must still be returned.
    // front() needs at least one control on the screen.
    ADD_FAILURE() << "no control over " << symbol;
    return states.front();
  }
  // Settling comes first, so that edits to greyed rows are put back before anything is written.
  // Symbols change but shown does not, so a second End without a Show still works against the same
  // baseline.
  void End(const std::string& event = kEventContinue) {
    SettleControls(states, shown);
    WriteControls(shown, states, event, symbols);
  }
  Items Get(const std::string& name) { return symbols.Items(name); }

  testing::MapSymbols symbols;
  DialogRequest request;
  std::vector<ControlState> shown, states;
};

// ---- texts -------------------------------------------------------------------------------

// Every dialog takes its caption, text, buttons and labels from the string table, and every
// id it asks for is there.
TEST(ScreenTexts, EveryDialogFindsItsTextsInTheStringTable) {
  for (const auto& t : DialogTemplates())
    for (unsigned id : t.ids) {
      // Collected afresh for each dialog and id. An id whose string exists but is empty counts as
      // missing too.
      std::set<unsigned> missing;
      StringLookup lookup = [&](unsigned n) {
        std::string text = Table().Load(n);
        if (text.empty()) missing.insert(n);
        return text;
      };
      DialogRequest r = MakeDialogRequest(t, t.procedure, id, lookup);
      SCOPED_TRACE(t.procedure + " " + std::to_string(id));
      EXPECT_FALSE(r.title.empty());
      EXPECT_FALSE(r.text.empty());
      // The labels belong to the events by position, so the counts must agree. ASSERT ends the
      // whole test here, and the dialogs after this one are not looked at.
      ASSERT_EQ(r.eventLabels.size(), r.events.size());
      for (const auto& l : r.eventLabels) EXPECT_NE(l.find('&'), std::string::npos) << l;
      for (const auto& c : r.controls) {
        for (const auto& l : c.labels) EXPECT_FALSE(l.empty()) << c.symbol;
        // Entries and figures have to carry a caption, while other kinds of control may do without
        // one.
        if (c.kind == DialogControl::Kind::kEntry || c.kind == DialogControl::Kind::kFigure) {
          EXPECT_FALSE(c.caption.empty()) << c.symbol;
        }
      }
      // Joined texts probe the ids after each part; those may be missing. Nothing else may.
      for (unsigned n : missing) {
        // A join over 10155 and 10156 finds its end by asking for 10157. That miss is accepted
        // because 10156 has a text; a miss whose predecessor has no text either is reported.
        EXPECT_TRUE(Table().Find(n - 1) != nullptr && !Table().Load(n - 1).empty()) << "string " << n << " is missing";
      }
      EXPECT_TRUE(r.screen);
    }
}

TEST(ScreenTexts, EachBillboardHasItsOwnText) {
  std::set<std::string> texts;
  // All eight share the template id 7050, so the procedure name alone selects the text:
  // FBill1DlgProc gives 10400 and FBill8DlgProc gives 10407. The set then proves that no two of
  // the texts are equal.
  for (int n = 1; n <= 8; ++n) {
    std::string procedure = "FBill" + std::to_string(n) + "DlgProc";
    DialogRequest r = Request(procedure, 7050);
    EXPECT_EQ(r.text, Text(10400 + static_cast<unsigned>(n) - 1)) << procedure;
    texts.insert(r.text);
  }
  EXPECT_EQ(texts.size(), 8u);
}

TEST(ScreenTexts, JoinedTextsGoOnAtTheFollowingIds) {
  // The parts are joined with a single space. The completion note is one of two texts chosen by
  // the flag, 10410 for true and 10415 for false.
  EXPECT_EQ(JoinedText(Text, 10155), Text(10155) + " " + Text(10156));
  EXPECT_EQ(CompletionNote(Text, true), Text(10410));
  EXPECT_EQ(CompletionNote(Text, false), Text(10415));
}

// ---- buttons -----------------------------------------------------------------------------

TEST(ScreenButtons, EveryButtonHasItsOwnHotKey) {
  for (const auto& t : DialogTemplates())
    for (unsigned id : t.ids) {
      testing::MapSymbols symbols;
      // With Next set, the label it supplies takes part in the check, so a clash between it and
      // the fixed buttons would show up as well.
      symbols.Assign("Next", {Text(15)});
      std::vector<std::string> labels = ButtonLabels(Request(t.procedure, id), symbols);
      std::set<char> keys;
      for (const auto& l : labels) {
        size_t amp = l.find('&');
        ASSERT_NE(amp, std::string::npos) << t.procedure << " " << id << ": " << l;
        // Upper and lower case count as the same key, hence the folding. The cast to unsigned char
        // is needed because tolower is undefined for negative char values. insert reports false in
        // second when an earlier button already has the key.
        EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(l[amp + 1])))).second)
            << t.procedure << " " << id << ": " << l;
      }
    }
}

TEST(ScreenButtons, NextNamesTheForwardButton) {
  testing::MapSymbols symbols;
  // One request serves several calls with different symbols, which shows that Next is read when
  // the labels are made and not when the request is built.
  DialogRequest r = Request("FFullInstDlgProc", 6600);
  std::vector<std::string> plain = ButtonLabels(r, symbols);
  EXPECT_EQ(plain[1], "C&ontinue");
  symbols.Assign("Next", {Text(1517)});
  EXPECT_EQ(ButtonLabels(r, symbols)[1], "&Install");
  symbols.Assign("Next", {Text(15)});
  EXPECT_EQ(ButtonLabels(Request("FWWWInstDlgProc", 6000), symbols)[1], "&Next >");
  // A label whose letters are all taken keeps no mark rather than share one.
  r.eventLabels = {"&Back", "&Back", "&Cancel", "&Help", "E&xit"};
  // Next has to go, or its text would replace the second label. Both labels then ask for B: the
  // first gets it and the second moves its mark on to the free letter a, giving B&ack.
  symbols.Remove("Next");
  std::vector<std::string> labels = ButtonLabels(r, symbols);
  EXPECT_EQ(labels[0], "&Back");
  EXPECT_EQ(labels[1], "B&ack");
}

// ---- the edition page ----------------------------------------------------------------------

TEST_F(Screen, EditionBoxesWriteOnAndOff) {
  // The list holds one ON or OFF per box, in the order of the labels. Turning on boxes 0 and 2
  // must come back as ON, OFF, ON, OFF, with the untouched boxes still written as OFF.
  symbols.Assign("PCheckListIn", {"OFF", "OFF", "OFF", "OFF"});
  symbols.Assign("PRadioListIn", {"0", "0"});
  Show("FProdDlgProc", 5800);
  ControlState& boxes = Control("PCheckListIn");
  EXPECT_EQ(boxes.labels, (Items{Text(1510), Text(1514), Text(1515), Text(1512)}));
  EXPECT_EQ(boxes.greyed, (std::vector<bool>{false, false, false, false}));
  // MorvaInstall was never assigned, so its note stays hidden. The next test sets it to Y and
  // expects the note.
  EXPECT_FALSE(Control("MorvaInstall").shown);
  boxes.values[0] = "ON";
  boxes.values[2] = "ON";
  End();
  EXPECT_EQ(Get("PCheckListIn"), (Items{"ON", "OFF", "ON", "OFF"}));
  EXPECT_EQ(Get("PRadioListIn"), (Items{"0", "0"}));
}

// Windows 95: boxes 1 and 4 offer the single-user editions, the web box is fixed and a note
// says why; the platform's list is only read.
TEST_F(Screen, OnWindows95TheBoxesOfferTheSingleUserEditions) {
  symbols.Assign("PCheckListIn", {"OFF", "OFF", "OFF", "OFF"});
  symbols.Assign("MorvaInstall", {"Y"});
  symbols.Assign("PRadioListIn", {"1", "1"});
  Show("FProdDlgProc", 5800);
  ControlState& boxes = Control("PCheckListIn");
  EXPECT_EQ(boxes.labels, (Items{Text(1511), Text(1514), Text(1515), Text(1513)}));
  EXPECT_EQ(boxes.greyed, (std::vector<bool>{false, false, true, false}));
  ASSERT_TRUE(Control("MorvaInstall").shown);
  EXPECT_NE(ControlText(Control("MorvaInstall")).find("Windows 95"), std::string::npos);
  // The edit asks for ON in the third box too, but that box is greyed. Settling puts back the OFF
  // it was shown with, so ON, OFF, ON, ON is written as ON, OFF, OFF, ON.
  boxes.values = {"ON", "OFF", "ON", "ON"};
  End();
  EXPECT_EQ(Get("PCheckListIn"), (Items{"ON", "OFF", "OFF", "ON"}));
  EXPECT_EQ(Get("PRadioListIn"), (Items{"1", "1"}));
  EXPECT_EQ(Get("MorvaInstall"), (Items{"Y"}));
}

// ---- install type and restart ----------------------------------------------------------------

TEST_F(Screen, InstallTypeShowsBothSizesAndWritesTheChosenNumber) {
  symbols.Assign("ITextListIn", {"48", "71"});
  symbols.Assign("IRadioDefault", {"1"});
  symbols.Assign("IFullTextIn", {"Choose Predefined ..."});
  Show("FInstTypeDlgProc", 4800);
  ControlState& choice = Control("IRadioDefault");
  EXPECT_EQ(choice.sizes, (Items{"71", "48"}));  // predefined is the full set, custom starts from the base
  EXPECT_NE(RowText(choice, 0, 60).find("71 MB"), std::string::npos) << RowText(choice, 0, 60);
  EXPECT_EQ(ControlText(Control("IFullTextIn")), "Choose Predefined ...");
  // The choice is kept as one string holding the number of the button, counted from 1, whereas
  // RowText above counts its rows from 0. The size list is input and must come back unchanged.
  choice.values[0] = "2";
  End();
  EXPECT_EQ(Get("IRadioDefault"), Items{"2"});
  EXPECT_EQ(Get("ITextListIn"), (Items{"48", "71"}));
}

TEST_F(Screen, RestartChoiceWritesOneForNow) {
  symbols.Assign("IRadioDefault", {"1"});
  // The same procedure serves the install type page under id 4800; the id decides which labels the
  // choice gets. The first End writes without an edit and must keep the default 1, the second must
  // write the newly chosen 2.
  Show("FInstTypeDlgProc", 6700);
  ControlState& choice = Control("IRadioDefault");
  EXPECT_EQ(choice.labels, (Items{Text(10607), Text(10608)}));
  End();
  EXPECT_EQ(Get("IRadioDefault"), Items{"1"});
  Show("FInstTypeDlgProc", 6700);
  Control("IRadioDefault").values[0] = "2";
  End();
  EXPECT_EQ(Get("IRadioDefault"), Items{"2"});
}

// ---- target directory ---------------------------------------------------------------------------

struct PathCase {
  // Used as the suffix of the test name, so it has to be unique in the table and made of letters
  // and digits.
  const char* name;
  const char* readOnly;  // "EditReadOnly", nullptr for missing
  // True when a typed path is expected to reach FDefaultPath. The test also uses its opposite as
  // the expected readOnly flag.
  bool writes;
};
// Screen already derives from testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class TargetPath : public Screen, public ::testing::WithParamInterface<PathCase> {};

TEST_P(TargetPath, TheEntryIsReadOnlyOnlyWhenEditReadOnlyIsTrue) {
  symbols.Assign("FSpaceListIn", {"70.5", ""});
  symbols.Assign("FTextListIn", {Text(7070), Text(7171)});
  symbols.Assign("FDefaultPath", {"C:\\QX7"});
  // The symbol is left out altogether for a null entry, which is the case to be tested. Building a
  // string from the null pointer would be undefined.
  if (GetParam().readOnly) symbols.Assign("EditReadOnly", {GetParam().readOnly});
  Show("FFullInstDlgProc", 6600);
  EXPECT_EQ(ControlText(Control("FSpaceListIn", 1)), Text(10603) + " 70.5 " + Text(10601));
  EXPECT_FALSE(Control("FSpaceListIn", 2).shown) << "the empty second item says nothing";
  EXPECT_EQ(ControlText(Control("FTextListIn", 2)), Text(7171));
  ControlState& entry = Control("FDefaultPath");
  EXPECT_EQ(entry.readOnly, !GetParam().writes);
  // The edit is made even when the entry is read-only, to show that the write-back drops it: the
  // symbol then still holds C:\QX7 instead of D:\DB.
  entry.values[0] = "D:\\DB";
  End();
  EXPECT_EQ(Get("FDefaultPath"), Items{GetParam().writes ? "D:\\DB" : "C:\\QX7"});
}

const PathCase kPathCases[] = {
    {"ReadOnly", "TRUE", false}, {"Editable", "FALSE", true}, {"LowerCaseTrueIsNotTrue", "true", true},
    {"Missing", nullptr, true}};
INSTANTIATE_TEST_SUITE_P(Flags, TargetPath, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return std::string(row.param.name); });

// ---- the custom page -----------------------------------------------------------------------------

class CustomPage : public Screen {
 protected:
  // The figures agree with each other: the checked rows 1, 2, 3, 4 and 8 add up to 47.5 + 2.5 +
  // 17.0 + 1.5 + 2.0 = 70.5, the value of CTotalSpaceIn. Changing one size or check mark here
  // shifts the totals expected in the tests below.
  void SetUp() override {
    symbols.Assign("CCheckListIn", {"ON", "ON", "ON", "ON", "OFF", "OFF", "OFF", "ON"});
    symbols.Assign("CStatusListIn", {"47.5", "17.0", "1.5", "0", "0", "0"});
    symbols.Assign("CStatusAdminItem", {"2.5"});
    symbols.Assign("CStatusLangItem", {"2.0"});
    // Row numbers counted from 1 and in no particular order. They grey the rows at indexes 4, 5, 6
    // and 0.
    symbols.Assign("COptionsGreyed", {"5", "6", "7", "1"});
    std::vector<std::string> titles;
    for (unsigned id = 8280; id <= 8287; ++id) titles.push_back(Text(id));
    symbols.Assign("CTitleListIn", titles);
    symbols.Assign("CRadio1ListIn", {"", "", "", Text(92), "", "", "", ""});
    symbols.Assign("CTotalSpaceIn", {"70.5"});
    symbols.Assign("CAvailSpaceIn", {""});
    symbols.Assign("EditReadOnly", {"FALSE"});
    symbols.Assign("CDefaultPath", {"C:\\QX7"});
    symbols.Assign("CDocsRadioIn", {"1"});
    symbols.Assign("CODBCRadioIn", {"0"});
    symbols.Assign("RadioYes", {Text(932)});
    symbols.Assign("RadioNo", {Text(933)});
    // Comes last because the screen is read from the symbols at this moment. A test that assigns
    // more symbols has to call Show again.
    Show("FCustInstDlgProc", 6900);
  }
};

TEST_F(CustomPage, RowsShowTheirTitlesSizesAndGreyedMarks) {
  ControlState& rows = Control("CCheckListIn");
  ASSERT_EQ(rows.labels.size(), 8u);
  EXPECT_EQ(rows.labels[1], Text(8281));
  // Rows 2 and 8 take their sizes from their own symbols, the others from CStatusListIn in turn.
  EXPECT_EQ(rows.sizes, (Items{"47.5", "2.5", "17.0", "1.5", "0", "0", "0", "2.0"}));
  EXPECT_EQ(rows.greyed, (std::vector<bool>{true, false, false, false, true, true, true, false}));
  // The row is padded to exactly 50 characters with its size flush right. "47.5 MB" is 7
  // characters long, so it must start at column 43. The greyed first row also has Text(10602)
  // after its title.
  std::string line = RowText(rows, 0, 50);
  EXPECT_EQ(line.size(), 50u);
  EXPECT_EQ(line.find(Text(8280) + " " + Text(10602)), 0u) << line;
  EXPECT_EQ(line.substr(50 - 7), "47.5 MB");
  EXPECT_FALSE(Control("CAvailSpaceIn").shown) << "an empty figure is left out";
}

TEST_F(CustomPage, GreyedRowsCannotChangeAndTheTotalFollowsTheCheckedRows) {
  ControlState& rows = Control("CCheckListIn");
  rows.values[0] = "OFF";  // greyed: stays
  rows.values[4] = "ON";   // greyed: stays
  rows.values[1] = "OFF";  // the tools, 2.5 MB
  rows.values[7] = "OFF";  // the languages, 2.0 MB
  // Called directly rather than through End, so the settled states can be checked before anything
  // is written. The total is 70.5 - 2.5 - 2.0 = 66.0, and checking the languages again brings it
  // to 68.0.
  SettleControls(states, shown);
  EXPECT_EQ(Control("CCheckListIn").values, (Items{"ON", "OFF", "ON", "ON", "OFF", "OFF", "OFF", "OFF"}));
  EXPECT_EQ(ControlText(Control("CTotalSpaceIn")), Text(10603) + " 66.0 " + Text(10601));
  Control("CCheckListIn").values[7] = "ON";
  SettleControls(states, shown);
  EXPECT_EQ(Control("CTotalSpaceIn").values[0], "68.0");
  End();
  EXPECT_EQ(Get("CCheckListIn"), (Items{"ON", "OFF", "ON", "ON", "OFF", "OFF", "OFF", "ON"}));
  EXPECT_EQ(Get("CTotalSpaceIn"), Items{"70.5"}) << "the total is the screen's own";
}

TEST_F(CustomPage, TheTotalIsTheSumOfTheCheckedRowsAlsoWhenShownAgain) {
  EXPECT_EQ(Control("CTotalSpaceIn").values[0], "70.5");
  // Shown again after the languages row was checked: the setup's figure is older than the rows.
  symbols.Assign("CTotalSpaceIn", {"68.5"});
  Show("FCustInstDlgProc", 6900);
  EXPECT_EQ(Control("CTotalSpaceIn").values[0], "70.5");
  // Without rows the figure is the setup's.
  symbols.Remove("CCheckListIn");
  Show("FCustInstDlgProc", 6900);
  EXPECT_EQ(Control("CTotalSpaceIn").values[0], "68.5");
}

// The tools and languages rows count what their sub-dialogs leave checked, so the total
// follows the sub-dialogs too; without their lists (not built) the rows keep the setup's size.
TEST_F(CustomPage, TheToolsAndLanguagesRowsFollowTheirSubDialogs) {
  // The size lists are longer than the rows they serve. Tools 1 and 3 give 1.0 + 1.0 = 2.0, which
  // replaces the 2.5 of CStatusAdminItem. Counting all eight languages would give 4.5 instead of
  // 0.5.
  symbols.Assign("ACheckListIn", {"ON", "OFF", "ON"});
  symbols.Assign("AStatusListIn", {"1.0", "0.5", "1.0", "1", "1", "1"});
  symbols.Assign("SCheckListIn", {"ON", "OFF", "OFF", "OFF", "ON", "ON", "ON", "ON"});
  symbols.Assign("SStatusListIn", {"0.5", "0.5", "0.5", "0.5", "1", "1", "1", "1"});
  Show("FCustInstDlgProc", 6900);
  ControlState& rows = Control("CCheckListIn");
  EXPECT_EQ(rows.sizes[1], "2.0");  // two of the three tools
  EXPECT_EQ(rows.sizes[7], "0.5");  // one of the four languages; later items are not counted
  EXPECT_EQ(Control("CTotalSpaceIn").values[0], "68.5");  // 47.5 + 2.0 + 17.0 + 1.5 + 0.5
}

TEST_F(CustomPage, DescriptionWritesTheCurrentRowOnlyForTheDescriptionButton) {
  // current counts from 0 and the symbol from 1, so index 2 is written as 3. The first End must
  // leave CDescription unset, which is why the Continue case runs before the Description case.
  Control("CCheckListIn").current = 2;
  End(kEventContinue);
  EXPECT_FALSE(symbols.Exists("CDescription"));
  End(kEventDescription);
  EXPECT_EQ(Get("CDescription"), Items{"3"});
}

TEST_F(CustomPage, QuestionsShowOnlyWithATextAndAnswerYesWithZero) {
  // The question texts come from CRadio1ListIn, where SetUp fills in a single item, Text(92). That
  // one becomes the caption of the ODBC question, and the hidden books question must leave its
  // symbol at 1.
  EXPECT_FALSE(Control("CDocsRadioIn").shown) << "no question for the books off a CD-ROM";
  ControlState& odbc = Control("CODBCRadioIn");
  ASSERT_TRUE(odbc.shown);
  EXPECT_EQ(odbc.caption, Text(92));
  EXPECT_EQ(odbc.labels, (Items{Text(932), Text(933)}));
  odbc.values[0] = "1";  // No
  End();
  EXPECT_EQ(Get("CODBCRadioIn"), Items{"1"});
  EXPECT_EQ(Get("CDocsRadioIn"), Items{"1"});
}

TEST_F(CustomPage, ThePathIsTypedUnlessReadOnly) {
  Control("CDefaultPath").values[0] = "E:\\DATA";
  End();
  EXPECT_EQ(Get("CDefaultPath"), Items{"E:\\DATA"});
  // The first part has already stored E:\DATA, so that is the value the read-only entry must keep.
  // Show is needed for the new flag to take effect.
  symbols.Assign("EditReadOnly", {"TRUE"});
  Show("FCustInstDlgProc", 6900);
  Control("CDefaultPath").values[0] = "F:\\";
  End();
  EXPECT_EQ(Get("CDefaultPath"), Items{"E:\\DATA"});
}

// ---- the sub-dialogs ---------------------------------------------------------------------------

TEST_F(Screen, ToolsShowTheFirstThreeRowsAndKeepTheRest) {
  symbols.Assign("ACheckListIn", {"ON", "ON", "ON"});
  symbols.Assign("AStatusListIn", {"1.0", "0.5", "1.0", "1", "1", "1"});  // the dialog's own three after the page's
  symbols.Assign("AOptionsGreyed", {"1", "3"});
  symbols.Assign("ADescListIn", {"nav", "plan", "perf"});
  Show("FToolkitDlgProc", 5100);
  ControlState& tools = Control("ACheckListIn");
  EXPECT_EQ(tools.labels, (Items{Text(8288), Text(8289), Text(8290)}));
  EXPECT_EQ(tools.sizes, (Items{"1.0", "0.5", "1.0"}));
  EXPECT_EQ(tools.greyed, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(tools.descriptions, (Items{"nav", "plan", "perf"}));
  // Rows 1 and 3 are greyed, so switching everything off changes just the middle one: ON, OFF, ON.
  tools.values = {"OFF", "OFF", "OFF"};
  End();
  EXPECT_EQ(Get("ACheckListIn"), (Items{"ON", "OFF", "ON"}));
}

TEST_F(Screen, LanguagesChangeOnlyTheirFourItems) {
  symbols.Assign("SCheckListIn", {"ON", "ON", "ON", "ON", "ON", "ON", "ON", "ON"});
  symbols.Assign("SStatusListIn", {"0.5", "0.5", "0.5", "0.5"});
  symbols.Assign("SOptionsGreyed", {"2"});
  Show("FLangDlgProc", 4900);
  ControlState& languages = Control("SCheckListIn");
  ASSERT_EQ(languages.labels.size(), 4u);
  EXPECT_EQ(languages.labels[3], Text(8294));
  // The second language is greyed and goes back to ON, the other three are written as edited.
  // Items 5 to 8 have no row on this screen and must survive the write-back, so the list may not
  // be cut to four.
  languages.values = {"OFF", "OFF", "ON", "OFF"};
  End();
  EXPECT_EQ(Get("SCheckListIn"), (Items{"OFF", "ON", "ON", "OFF", "ON", "ON", "ON", "ON"}));
}

TEST_F(Screen, ASubDialogWithoutItsListShowsNoRowsAndWritesNothing) {
  symbols.Assign("AStatusListIn", {"1", "1", "1"});  // Windows NT 3.50: the page built no tools
  Show("FToolkitDlgProc", 5100);
  EXPECT_TRUE(Control("ACheckListIn").labels.empty());
  // Writing with no rows must not create the symbol, not even as an empty list. The custom page
  // treats a missing list differently: its row then keeps the setup's own size.
  End();
  EXPECT_FALSE(symbols.Exists("ACheckListIn"));
}

// ---- texts, summary, web directories, registry failure, help ------------------------------------

TEST_F(Screen, TheDescriptionViewerShowsTitleAndDescription) {
  symbols.Assign("ConfirmTextIn", {Text(8281), "Tools to manage databases."});
  Show("FConfirmDlgProc", 5300);
  EXPECT_EQ(ControlText(Control("ConfirmTextIn", 1)), Text(8281));
  EXPECT_EQ(ControlText(Control("ConfirmTextIn", 2)), "Tools to manage databases.");
  // An empty item hides its control, while the title in item 1 is still there. Both controls read
  // the same symbol and differ by item.
  symbols.Assign("ConfirmTextIn", {Text(8280), ""});  // the base row has no description
  Show("FConfirmDlgProc", 5300);
  EXPECT_FALSE(Control("ConfirmTextIn", 2).shown);
}

TEST_F(Screen, TheSummaryIsItsLinesOneAfterTheOther) {
  symbols.Assign("STextListIn", {Text(124), "   " + Text(1510), "", Text(126)});
  Show("FSummaryDlgProc", 4700);
  // Leading blanks are kept and an empty item becomes an empty line, so the two line feeds in a
  // row are intended.
  EXPECT_EQ(ControlText(Control("STextListIn")), Text(124) + "\n   " + Text(1510) + "\n\n" + Text(126));
  EXPECT_EQ(DialogBody(request, symbols), request.text) << "no raw symbols on a screen of the library";
}

TEST_F(Screen, WebDirectoriesEditTheirOwnItems) {
  symbols.Assign("WTextListIn", {"c:\\qx7www", "c:\\qx7www\\cgi-bin", "c:\\qx7www\\html"});
  Show("FWWWInstDlgProc", 6000);
  EXPECT_EQ(Control("WTextListIn", 1).values[0], "c:\\qx7www");
  EXPECT_EQ(Control("WTextListIn", 2).caption.find(Text(1520)), 0u);
  // Each entry holds one item of the shared list, so its text is in values[0] even for item 2.
  // Writing it must leave items 1 and 3 as they were.
  Control("WTextListIn", 2).values[0] = "d:\\cgi";
  End();
  EXPECT_EQ(Get("WTextListIn"), (Items{"c:\\qx7www", "d:\\cgi", "c:\\qx7www\\html"}));
}

TEST_F(Screen, TheRegistryFailureNamesKeyOperationAndWhetherSetupGoesOn) {
  symbols.Assign("KeyName", {"HKLM\\SOFTWARE\\ZOR"});
  symbols.Assign("SubkeyName", {"QX7"});
  symbols.Assign("ValueName", {"Service Level"});
  symbols.Assign("LastOp", {"RegSetValueEx"});
  symbols.Assign("ReturnCode", {"5"});
  symbols.Assign("Continue", {"TRUE"});
  Show("FRegInfo0DlgProc", 1100);
  EXPECT_EQ(ControlText(Control("KeyName")), Text(10612) + " HKLM\\SOFTWARE\\ZOR");
  EXPECT_EQ(ControlText(Control("ReturnCode")), Text(10616) + " 5");
  EXPECT_EQ(ControlText(Control("Continue")), Text(10617));
  // The symbol's TRUE or FALSE is not displayed itself; it picks between the texts 10617 and
  // 10618.
  symbols.Assign("Continue", {"FALSE"});
  Show("FRegInfo0DlgProc", 1100);
  EXPECT_EQ(ControlText(Control("Continue")), Text(10618));
}

TEST_F(Screen, HelpShowsTheTopicsAndStartsAtTheFirstWithATitle) {
  symbols.Assign("HelpTopicListIn", {"", Text(440), Text(441)});
  symbols.Assign("HelpDescListIn", {"", "custom", "space"});
  for (auto [procedure, id] : {std::pair<const char*, unsigned>{"FHelpButtDlgProc", 5108}, {"FHelpDescDlgProc", 5120}}) {
    Show(procedure, id);
    ControlState& topics = Control("HelpTopicListIn");
    // The empty first topic keeps its place in the labels, so an index means the same topic in
    // both lists. The starting row skips it and is 1.
    EXPECT_EQ(topics.labels, (Items{"", Text(440), Text(441)}));
    EXPECT_EQ(topics.descriptions, (Items{"", "custom", "space"}));
    EXPECT_EQ(topics.current, 1);
  }
  End();
  EXPECT_EQ(Get("HelpTopicListIn").size(), 3u);
}

// Description in a help page opens the description window at the topic chosen there.
TEST_F(Screen, TheDescriptionWindowOpensAtTheTopicTheHelpChose) {
  symbols.Assign("HelpTopicListIn", {"", Text(440), Text(441), Text(437)});
  symbols.Assign("HelpDescListIn", {"", "custom", "space", "path"});
  Show("FHelpButtDlgProc", 5108);
  Control("HelpTopicListIn").current = 2;
  // The choice travels through HelpTopic, counted from 1: row 2 is written as 3, and the
  // description window turns that back into row 2.
  End(kEventDescription);
  EXPECT_EQ(Get("HelpTopic"), (Items{"3"}));
  Show("FHelpDescDlgProc", 5120);
  EXPECT_EQ(Control("HelpTopicListIn").current, 2);
  // Cancel in the help page chooses nothing.
  symbols.Remove("HelpTopic");
  Show("FHelpButtDlgProc", 5108);
  Control("HelpTopicListIn").current = 3;
  End(kEventCancel);
  EXPECT_FALSE(symbols.Exists("HelpTopic"));
}

TEST(ScreenBody, ADialogWithoutAScreenListsItsSymbols) {
  testing::MapSymbols symbols;
  symbols.Assign("A", {"1", "2"});
  // Built by hand and not from a template, so its screen member stays unset and DialogBody falls
  // back to listing symbols. A set symbol gets numbered items, an unset one says so, and those to
  // be read back are marked.
  DialogRequest r;
  r.text = "T";
  r.inSymbols = {"A", "B"};
  r.outSymbols = {"C"};
  EXPECT_EQ(DialogBody(r, symbols), "T\n\nA:\n  1. 1\n  2. 2\nB: (not set)\nC (read back): (not set)");
}

TEST(ScreenSizes, SizesAreWrittenAsTheSetupWritesThem) {
  EXPECT_EQ(FormatSize(0), "0.0");
  // One decimal is written even for whole numbers, and further digits are rounded: cutting them
  // off would give 68.4.
  EXPECT_EQ(FormatSize(68.45), "68.5");
  EXPECT_EQ(FormatSize(123.0), "123.0");
}

}  // namespace
}  // namespace qx7::dialogs
