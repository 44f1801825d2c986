/*
 * Keeps the fixed table of dialogs and turns one row of it into the request a front end shows. The
 * table is built on first use; RunProcedure finds a row with FindDialogTemplate and passes it to
 * MakeDialogRequest, which adds caption, text, button labels and, through ControlsFor, the
 * controls. Texts come in through the caller's StringLookup, so this code holds only string ids
 * and symbol names. Row, text table and controls are tied together by procedure name and dialog id
 * alone, so a new dialog has to be entered in step in all the places it needs.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "dialogs/event_words.h"
#include "dialogs/procedures.h"

namespace qx7::dialogs {

namespace {

// The order inside these lists is the button order, and MakeDialogRequest builds the labels in the
// same order. Rows share the lists by copy, so a change here reaches each dialog that names the
// list.
const std::vector<std::string> kPageEvents = {kEventBack, kEventContinue, kEventCancel, kEventHelp, kEventExit};
const std::vector<std::string> kPageEventsNoHelp = {kEventBack, kEventContinue, kEventCancel, kEventExit};
const std::vector<std::string> kSubEvents = {kEventContinue, kEventCancel, kEventHelp, kEventExit};
const std::vector<std::string> kInfoEvents = {kEventContinue, kEventCancel, kEventExit};

// A row of the table below: a template without its controls.
struct Row {
  // The table fills these fields by position: procedure, ids, kind, in, out, events. The last
  // three have the same type, so swapping two of them in a row still compiles.
  std::string procedure;
  std::vector<unsigned> ids;
  DialogKind kind;
  std::vector<std::string> in, out, events;
};

// Takes the row by value so that its strings and lists can be moved out instead of copied.
DialogTemplate Template(Row r) {
  DialogTemplate t;
  t.procedure = std::move(r.procedure);
  t.ids = std::move(r.ids);
  t.kind = r.kind;
  t.in = std::move(r.in);
  t.out = std::move(r.out);
  t.events = std::move(r.events);
  return t;
}

std::vector<DialogTemplate> MakeTemplates() {
  using K = DialogKind;
  // Rows of one procedure must stay next to each other, because DialogProcedureNames compares a
  // name only with the one before it. A new id also needs an entry in kTexts, or its dialog has no
  // caption and no text.
  std::vector<Row> rows = {
      {"FInfoDlgProc", {6500}, K::kModal, {}, {}, {kEventContinue, kEventReadme, kEventCancel, kEventHelp, kEventExit}},
      {"FProdDlgProc", {5800}, K::kModal, {"PCheckListIn", "PRadioListIn", "MorvaInstall"},
       {"PCheckListIn", "PChangeCheck"}, kPageEvents},
      {"FInstTypeDlgProc", {4800}, K::kModal, {"ITextListIn", "IRadioDefault", "IFullTextIn"}, {"IRadioDefault"},
       kPageEventsNoHelp},
      {"FInstTypeDlgProc", {6700}, K::kModal, {"IRadioDefault"}, {"IRadioDefault"}, kInfoEvents},
      {"FFullInstDlgProc", {6600}, K::kModal,
       {"FSpaceListIn", "FTextListIn", "EditReadOnly", "FDefaultPath", "FDefaultIfBlankPath", "Next"},
       {"FDefaultPath"}, kPageEvents},
      {"FCustInstDlgProc", {6900}, K::kModal,
       {"CCheckListIn",   "CStatusListIn",    "COptionsGreyed",  "CTitleListIn",  "CDescListIn",
        "CRadio1ListIn",  "CSpaceListIn",     "CFirstItem",      "CStatusAdminItem", "CStatusLangItem",
        "CTotalSpaceIn",  "CAvailSpaceIn",    "EditReadOnly",    "CDefaultPath",  "CDefaultIfBlankPath",
        "CDocsRadioIn",   "CODBCRadioIn",     "RadioYes",        "RadioNo",       "ACheckListIn",
        "AStatusListIn",  "AOptionsGreyed",   "ADescListIn",     "SCheckListIn",  "SStatusListIn",
        "SOptionsGreyed", "SDescListIn"},
       {"CDefaultPath", "CDescription", "CCheckListIn", "ACheckListIn", "SCheckListIn", "CDocsRadioIn",
        "CODBCRadioIn"},
       {kEventBack, kEventContinue, kEventCancel, kEventAdmin, kEventLanguages, kEventDescription, kEventHelp,
        kEventExit}},
      {"FConfirmDlgProc", {5300}, K::kModal, {"ConfirmTextIn"}, {}, kInfoEvents},
      {"FToolkitDlgProc", {5100}, K::kModal, {"AStatusListIn", "indexA"}, {"ACheckListIn"}, kSubEvents},
      {"FLangDlgProc", {4900}, K::kModal, {"SCheckListIn", "SStatusListIn", "indexS"}, {"SCheckListIn"}, kSubEvents},
      {"FSummaryDlgProc", {4700}, K::kModal, {"STextListIn"}, {}, kPageEvents},
      {"FWWWInstDlgProc", {6000}, K::kModal, {"WTextListIn", "Next"}, {"WTextListIn"}, kPageEventsNoHelp},
      {"FInfo0DlgProc", {400, 600, 1205, 1210, 1400, 2800, 6400}, K::kModal, {}, {}, kInfoEvents},
      {"FInfo0DlgProc", {6300}, K::kModal, {}, {}, kPageEventsNoHelp},
      {"FInfo0DlgProc", {700}, K::kModal, {"Error"}, {}, {kEventContinue, kEventCancel}},
      {"FQuitDlgProc", {200}, K::kModal, {}, {}, kInfoEvents},
      {"FRegInfo0DlgProc", {1100}, K::kModal, {"KeyName", "SubkeyName", "ValueName", "LastOp", "ReturnCode", "Continue"},
       {}, kInfoEvents},
      {"FHelpDescDlgProc", {5120}, K::kModal, {"HelpTopicListIn", "HelpDescListIn"}, {}, {kEventCancel, kEventExit}},
      {"FHelpButtDlgProc", {5108}, K::kModal, {"HelpTopicListIn", "HelpDescListIn", "Components", "CHelpSeen"}, {},
       {kEventDescription, kEventMoreHelp, kEventCancel, kEventExit}},
      {"FHelpButtDlgProc", {5109, 5110, 5111, 5114, 5115, 5116}, K::kModal,
       {"HelpTopicListIn", "HelpDescListIn", "Components", "CHelpSeen"}, {}, {kEventDescription, kEventCancel, kEventExit}},
      {"FModelessDlgProc", {2900, 5000, 5101}, K::kModeless, {}, {}, {}},
  };
  std::vector<DialogTemplate> t;
  // The rows are emptied by the move and are not read again.
  for (auto& r : rows) t.push_back(Template(std::move(r)));
  // The eight billboard procedures share dialog id 7050, so only the procedure name tells them
  // apart. That is why their texts are chosen by name in MakeDialogRequest and not through kTexts.
  for (int n = 1; n <= 8; ++n)
    t.push_back(Template({"FBill" + std::to_string(n) + "DlgProc", {7050}, K::kBillboard, {}, {}, {}}));
  return t;
}

// String ids of the dialogs' captions and texts (texts may go on at the following ids).
struct IdText {
  // The lookup goes by this id alone, without the procedure, so one id cannot carry different
  // texts for two procedures.
  unsigned id;
  unsigned title;
  unsigned text;
};
// The text ids lie five apart, which leaves room for four strings and an empty id to end them:
// 10100 to 10103, with 10104 missing. A fifth string would make JoinedText run on into the next
// dialog's text. The help dialogs 5108 to 5116 share text 10215 and differ only in caption.
constexpr IdText kTexts[] = {
    {6500, 10000, 10100}, {5800, 10001, 10105}, {4800, 10002, 10110}, {6700, 10003, 10115}, {6600, 10004, 10120},
    {6900, 10005, 10125}, {5300, 10006, 10130}, {5100, 10007, 10135}, {4900, 10008, 10140}, {4700, 10009, 10145},
    {6000, 10010, 10150}, {400, 10011, 10155},  {600, 10012, 10160},  {700, 10013, 10165},  {1205, 10014, 10170},
    {1210, 10015, 10175}, {1400, 10016, 10180}, {2800, 10017, 10185}, {6300, 10018, 10190}, {6400, 10019, 10195},
    {200, 10020, 10200},  {1100, 10021, 10205}, {5120, 10022, 10210}, {5108, 10023, 10215}, {5109, 10024, 10215},
    {5110, 10025, 10215}, {5111, 10026, 10215}, {5114, 10027, 10215}, {5115, 10028, 10215}, {5116, 10029, 10215},
    {2900, 10030, 10220}, {5000, 10031, 10225}, {5101, 10032, 10230},
};
constexpr unsigned kBillboardTitle = 10050;
constexpr unsigned kBillboardTexts = 10400;  // FBill1DlgProc's; FBill8DlgProc's is 10407
// The two starting points of CompletionNote, again five apart so that the first note ends before
// the second begins.
constexpr unsigned kRestartDue = 10410, kUsableNow = 10415;
// Reordering kEventWords, or inserting a word in its middle, moves the button labels unless the
// string table moves with it.
constexpr unsigned kButtons = 10500;  // + the event word's place in kEventWords
enum Label : unsigned {
  kDirectory = 10600,
  kUnit = 10601,
  kGreyed = 10602,
  kSpaceNeeded = 10603,
  kSpaceAvailable = 10604,
  kPredefined = 10605,
  kCustom = 10606,
  kRestartNow = 10607,
  kRestartLater = 10608,
  kWindows95Note = 10609,  // goes on at 10610 and 10611
  kKey = 10612,
  kSubkey = 10613,
  kValue = 10614,
  kOperation = 10615,
  kReturnCode = 10616,
  kGoesOn = 10617,
  kEnds = 10618,
  kTopics = 10619,
  kKeysHint = 10620,
};
// Texts of the product's own table that the screens show as labels.
constexpr unsigned kEditionLabels[] = {1510, 1514, 1515, 1512};  // the boxes of "PCheckListIn", in order
constexpr unsigned kSingleUserLabel = 1511, kGatewaySingleUserLabel = 1513;  // boxes 1 and 4 on Windows 95
// The number of ids sets the number of rows in the tools list. The 3 in the checkedSums of the
// FCustInstDlgProc branch counts the same rows and must change with it.
constexpr unsigned kToolLabels[] = {8288, 8289, 8290};
// Four rows, matched by the 4 in the same checkedSums.
constexpr unsigned kLanguageLabels[] = {8291, 8292, 8293, 8294};
constexpr unsigned kWebLabels[] = {1518, 1520, 1519};  // root, CGI and document directory

using C = DialogControl::Kind;

// Starting point for the controls below: only kind and symbol are set, and the rest keeps the
// defaults of DialogControl until a caller fills it in.
DialogControl Control(C kind, std::string symbol) {
  DialogControl c;
  c.kind = kind;
  c.symbol = std::move(symbol);
  return c;
}

// N is deduced from the array, so a list can grow without a count being passed. An id without a
// text still adds an empty label, which keeps the later labels at their places.
template <size_t N>
std::vector<std::string> Texts(const StringLookup& strings, const unsigned (&ids)[N]) {
  std::vector<std::string> out;
  for (unsigned id : ids) out.push_back(strings(id));
  return out;
}

// A sub-dialog's list: the first rows of a check list with their sizes, greyed rows and
// descriptions.
DialogControl SubList(const StringLookup& strings, const char* prefix, std::vector<std::string> labels) {
  // The prefix selects a family of symbols: "A" gives ACheckListIn, AStatusListIn, AOptionsGreyed
  // and ADescListIn, and "S" gives the same four for the languages.
  std::string p = prefix;
  DialogControl c = Control(C::kChecks, p + "CheckListIn");
  // The count has to be taken before labels is moved away below.
  c.rows = static_cast<int>(labels.size());
  // Symbol items count from 1. With three labels and prefix "A", the sizes are items 1, 2 and 3 of
  // AStatusListIn.
  for (int i = 1; i <= c.rows; ++i) c.sizes.push_back({p + "StatusListIn", i});
  c.labels = std::move(labels);
  c.unit = strings(kUnit);
  // The greyed and description symbols are listed as In symbols of the FCustInstDlgProc row, not
  // of the sub-dialogs' own rows, so they have to be still in place from that page.
  c.greyedSymbol = p + "OptionsGreyed";
  c.greyedMark = strings(kGreyed);
  c.descriptionSymbol = p + "DescListIn";
  return c;
}

// For amounts of space: the caption and the common unit are looked up here. Lines that need no
// unit, such as those of FRegInfo0DlgProc, build their control directly.
DialogControl Figure(const StringLookup& strings, std::string symbol, unsigned caption) {
  DialogControl c = Control(C::kFigure, std::move(symbol));
  c.caption = strings(caption);
  c.unit = strings(kUnit);
  return c;
}

// The callers pass item 0 for a directory symbol used as a whole and 1 to 3 for the items of
// WTextListIn. An empty readOnly names no symbol that could lock the field.
DialogControl Entry(std::string symbol, int item, std::string caption, std::string readOnly) {
  DialogControl c = Control(C::kEntry, std::move(symbol));
  c.item = item;
  c.caption = std::move(caption);
  c.readOnlySymbol = std::move(readOnly);
  return c;
}

// What the text UI shows of each dialog beyond its text.
std::vector<DialogControl> ControlsFor(const std::string& procedure, unsigned id, const StringLookup& strings) {
  // The branches go by procedure, and by id as well where FInstTypeDlgProc has two different
  // dialogs. A dialog that matches no branch, such as FQuitDlgProc or a billboard, gets an empty
  // list and shows just its text.
  std::vector<DialogControl> controls;
  if (procedure == "FProdDlgProc") {
    DialogControl boxes = Control(C::kChecks, "PCheckListIn");
    boxes.labels = Texts(strings, kEditionLabels);
    boxes.rows = 4;
    // Windows 95 runs the single-user editions only: while "PRadioListIn" items 1 and 2 are
    // "1", boxes 1 and 4 stand for them; the Web Connection box is fixed there.
    boxes.altLabelIf = {{"PRadioListIn", 1}, {}, {}, {"PRadioListIn", 2}};
    // Runs parallel to altLabelIf: the empty strings hold the places of boxes 2 and 3, which have
    // no other label.
    boxes.altLabels = {strings(kSingleUserLabel), "", "", strings(kGatewaySingleUserLabel)};
    boxes.fixedRows = {3};
    boxes.fixedIf = "MorvaInstall";
    boxes.fixedIfValue = "Y";
    boxes.greyedMark = strings(kGreyed);
    controls.push_back(boxes);
    DialogControl note = Control(C::kText, "MorvaInstall");
    note.valueWords = {"Y"};
    note.valueTexts = {JoinedText(strings, kWindows95Note)};
    note.showIf = "MorvaInstall";
    note.showIfValue = "Y";
    controls.push_back(note);
  } else if (procedure == "FInstTypeDlgProc" && id == 4800) {
    DialogControl choice = Control(C::kRadio, "IRadioDefault");
    choice.labels = {strings(kPredefined), strings(kCustom)};
    // The options and the list run in opposite order: the first option, kPredefined, takes its
    // size from item 2 of ITextListIn, and the second, kCustom, from item 1.
    choice.sizes = {{"ITextListIn", 2}, {"ITextListIn", 1}};  // the full set, the base components
    choice.unit = strings(kUnit);
    controls.push_back(choice);
    controls.push_back(Control(C::kText, "IFullTextIn"));
  } else if (procedure == "FInstTypeDlgProc" && id == 6700) {
    // Uses the same symbol as dialog 4800, so the answer given here replaces the one given there
    // unless the setup has saved it.
    DialogControl choice = Control(C::kRadio, "IRadioDefault");
    choice.labels = {strings(kRestartNow), strings(kRestartLater)};
    controls.push_back(choice);
  } else if (procedure == "FFullInstDlgProc") {
    for (int i = 1; i <= 2; ++i) {
      DialogControl line = Control(C::kText, "FTextListIn");
      line.item = i;
      controls.push_back(line);
    }
    // FSpaceListIn feeds two controls: item 1 is a figure with caption and unit, item 2 a plain
    // line of text.
    DialogControl needed = Figure(strings, "FSpaceListIn", kSpaceNeeded);
    needed.item = 1;
    controls.push_back(needed);
    DialogControl more = Control(C::kText, "FSpaceListIn");  // the second item, shown when it says something
    more.item = 2;
    controls.push_back(more);
    controls.push_back(Entry("FDefaultPath", 0, strings(kDirectory), "EditReadOnly"));
  } else if (procedure == "FCustInstDlgProc") {
    DialogControl rows = Control(C::kChecks, "CCheckListIn");
    rows.labelSymbol = "CTitleListIn";
    rows.rows = 8;
    // One entry for each of the eight rows. Rows 2 and 8 have size symbols of their own, so the
    // items of CStatusListIn skip them: row 3 uses item 2 and row 7 uses item 6. In checkedSums
    // below the rows count from 0, so 1 and 7 mean these same rows 2 and 8.
    rows.sizes = {{"CStatusListIn", 1}, {"CStatusAdminItem", 0}, {"CStatusListIn", 2}, {"CStatusListIn", 3},
                  {"CStatusListIn", 4}, {"CStatusListIn", 5},    {"CStatusListIn", 6}, {"CStatusLangItem", 0}};
    rows.unit = strings(kUnit);
    rows.greyedSymbol = "COptionsGreyed";
    rows.greyedMark = strings(kGreyed);
    // CDescription is also an Out symbol of this procedure, which lets the setup learn the row
    // that Description was chosen for.
    rows.currentSymbol = "CDescription";
    rows.currentEvent = kEventDescription;
    // The tools and languages rows count what their sub-dialogs leave checked.
    rows.checkedSums = {{1, "ACheckListIn", "AStatusListIn", 3}, {7, "SCheckListIn", "SStatusListIn", 4}};
    controls.push_back(rows);
    DialogControl total = Figure(strings, "CTotalSpaceIn", kSpaceNeeded);
    // The check list was pushed first and so stands at position 0, the number given here. A
    // control put in front of it would shift that position.
    total.totalOf = 0;
    controls.push_back(total);
    controls.push_back(Figure(strings, "CAvailSpaceIn", kSpaceAvailable));
    // The two questions: the books from the medium (row 3) and the ODBC driver manager (row 4);
    // "0" answers yes.
    for (auto [symbol, row] : {std::pair<const char*, int>{"CDocsRadioIn", 3}, {"CODBCRadioIn", 4}}) {
      DialogControl q = Control(C::kRadio, symbol);
      // Items 3 and 4 of CRadio1ListIn hold the wording of the questions, so the setup supplies it
      // and not the string table.
      q.captionFrom = {"CRadio1ListIn", row};
      q.optionLabels = {{"RadioYes", 0}, {"RadioNo", 0}};
      // In the order of optionLabels: "0" goes with RadioYes and "1" with RadioNo.
      q.values = {"0", "1"};
      controls.push_back(q);
    }
    controls.push_back(Entry("CDefaultPath", 0, strings(kDirectory), "EditReadOnly"));
  } else if (procedure == "FToolkitDlgProc") {
    controls.push_back(SubList(strings, "A", Texts(strings, kToolLabels)));
  } else if (procedure == "FLangDlgProc") {
    controls.push_back(SubList(strings, "S", Texts(strings, kLanguageLabels)));
  } else if (procedure == "FConfirmDlgProc") {
    DialogControl title = Control(C::kText, "ConfirmTextIn");
    title.item = 1;
    DialogControl description = Control(C::kText, "ConfirmTextIn");
    description.item = 2;
    // The order here is the order on the screen: item 1 of ConfirmTextIn, then item 2.
    controls = {title, description};
  } else if (procedure == "FSummaryDlgProc") {
    controls.push_back(Control(C::kText, "STextListIn"));
  } else if (procedure == "FWWWInstDlgProc") {
    std::vector<std::string> labels = Texts(strings, kWebLabels);
    size_t width = 0;
    // The longest label sets the width, and the shorter ones are filled with blanks so that the
    // entry fields line up. Labels of 4, 3 and 8 characters get 4, 5 and 0 blanks.
    for (const auto& l : labels) width = std::max(width, l.size());
    for (int i = 1; i <= 3; ++i) {
      // Items count from 1 and labels from 0, hence the difference of one.
      std::string label = labels[static_cast<size_t>(i - 1)];
      controls.push_back(Entry("WTextListIn", i, label + std::string(width - label.size(), ' '), ""));
    }
  } else if (procedure == "FRegInfo0DlgProc") {
    const std::pair<const char*, unsigned> kLines[] = {
        {"KeyName", kKey}, {"SubkeyName", kSubkey}, {"ValueName", kValue}, {"LastOp", kOperation}, {"ReturnCode", kReturnCode}};
    for (const auto& [symbol, label] : kLines) {
      DialogControl line = Control(C::kFigure, symbol);
      line.caption = strings(label);
      controls.push_back(line);
    }
    DialogControl goesOn = Control(C::kText, "Continue");
    goesOn.valueWords = {"TRUE"};
    // There is one word but two texts: the first belongs to "TRUE", and the second is left for
    // other values.
    goesOn.valueTexts = {strings(kGoesOn), strings(kEnds)};
    controls.push_back(goesOn);
  } else if (procedure == "FHelpButtDlgProc" || procedure == "FHelpDescDlgProc") {
    DialogControl topics = Control(C::kTopics, "HelpTopicListIn");
    topics.descriptionSymbol = "HelpDescListIn";
    topics.caption = strings(kTopics);
    // Description opens the description window at the topic chosen here.
    if (procedure == "FHelpButtDlgProc") {
      // The two help dialogs are linked through HelpTopic: the topic window sets it when
      // Description is chosen, and the description window starts from it. The name must stay the
      // same in both branches.
      topics.currentSymbol = "HelpTopic";
      topics.currentEvent = kEventDescription;
    } else {
      topics.startSymbol = "HelpTopic";
    }
    controls.push_back(topics);
  }
  return controls;
}

}  // namespace

const std::vector<DialogTemplate>& DialogTemplates() {
  // Built once, on the first call, and not changed afterwards, so references and row pointers
  // handed out stay valid. The first call must come after this file's event lists are initialized,
  // since MakeTemplates copies them.
  static const std::vector<DialogTemplate> kTemplates = MakeTemplates();
  return kTemplates;
}

// Both parts must match: FQuitDlgProc with id 200 finds its row, while FQuitDlgProc with id 700
// gives null although FInfo0DlgProc has a 700. RunProcedure answers FALSE to a null.
const DialogTemplate* FindDialogTemplate(const std::string& procedure, unsigned id) {
  for (const auto& t : DialogTemplates())
    if (t.procedure == procedure)
      for (unsigned i : t.ids)
        if (i == id) return &t;
  return nullptr;
}

std::vector<std::string> DialogProcedureNames() {
  std::vector<std::string> names;
  // Looking at the last name is enough only while a procedure's rows are neighbours: the three
  // rows of FInfo0DlgProc give one name.
  for (const auto& t : DialogTemplates())
    if (names.empty() || names.back() != t.procedure) names.push_back(t.procedure);
  return names;
}

std::string JoinedText(const StringLookup& strings, unsigned id) {
  std::string text = strings(id);
  // At most nine strings are joined. With texts at 10100 and 10101 and none at 10102, the result
  // is those two with a blank between them, and 10103 is not looked at.
  for (unsigned k = 1; k <= 8; ++k) {
    std::string more = strings(id + k);
    if (more.empty()) break;
    text += " " + more;
  }
  return text;
}

DialogRequest MakeDialogRequest(const DialogTemplate& t, const std::string& procedure, unsigned id,
                                const StringLookup& strings) {
  DialogRequest r;
  r.procedure = procedure;
  r.id = id;
  // Thirteen characters is the length of "FBill1DlgProc". The size test comes first, so
  // procedure[5] is read only when it exists.
  if (procedure.size() == 13 && procedure.compare(0, 5, "FBill") == 0 && procedure[5] >= '1' && procedure[5] <= '8') {
    r.title = strings(kBillboardTitle);
    // FBill3DlgProc gives 10400 + 2 = 10402. JoinedText would add the texts of the billboards that
    // follow, so the string is fetched alone.
    r.text = strings(kBillboardTexts + static_cast<unsigned>(procedure[5] - '1'));  // one id each: they follow each other
  } else {
    for (const auto& e : kTexts)
      if (e.id == id) {
        r.title = strings(e.title);
        r.text = JoinedText(strings, e.text);
      }
  }
  r.inSymbols = t.in;
  r.outSymbols = t.out;
  r.events = t.events;
  for (const auto& word : t.events) {
    // Reset for each word, so a word that kEventWords lacks gets an empty label. It is still
    // pushed, which keeps eventLabels and events the same length and in step.
    std::string label;
    for (size_t i = 0; i < std::size(kEventWords); ++i)
      if (word == kEventWords[i].word) label = strings(kButtons + static_cast<unsigned>(i));
    r.eventLabels.push_back(label);
  }
  // Both procedures list "Next" among their In symbols, so the setup decides the wording of the
  // forward button on these pages.
  if (procedure == "FFullInstDlgProc" || procedure == "FWWWInstDlgProc") r.forwardLabelSymbol = "Next";
  // These two are the sub-dialogs of the custom page, which adds up ACheckListIn and SCheckListIn
  // in its checkedSums. What Cancel leaves in those symbols therefore shows in the page's sizes.
  r.cancelKeepsSymbols = procedure == "FToolkitDlgProc" || procedure == "FLangDlgProc";
  r.keysHint = strings(kKeysHint);
  r.controls = ControlsFor(procedure, id, strings);
  r.screen = true;
  // The request is not quite final: RunProcedure still sets continued and, for dialog 700, appends
  // the completion note to the text.
  return r;
}

// True reads from 10410 and false from 10415. RunProcedure passes true only when the first item of
// "Error" is exactly "TRUE", so a missing or empty symbol selects the second note.
std::string CompletionNote(const StringLookup& strings, bool restartDue) {
  return JoinedText(strings, restartDue ? kRestartDue : kUsableNow);
}

}  // namespace qx7::dialogs
