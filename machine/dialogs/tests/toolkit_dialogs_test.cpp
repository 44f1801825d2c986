// The toolkit's dialog calls with the real dialog library loaded from the medium and the
// script front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dialog_test_support.h"
#include "dialogs/event_words.h"
#include "dialogs/procedures.h"
#include "image/host_file.h"
#include "script_front_end.h"
#include "string_table_source.h"
#include "test_machine.h"
#include "toolkit/dialogs.h"
#include "toolkit/symbols.h"
#include "toolkit_state.h"
#include "win32/base.h"
#include "win32/process.h"
#include "win32/kernel/runtime.h"

namespace qx7::dialogs {
namespace {

using testing::ReadFile;

// Runs the toolkit's dialog, message box, cursor and copy-progress calls on a booted bare machine,
// with the real dialog library copied onto its medium. SetUp has to come first: it boots the
// machine, places the library and names its directory in STF_SRCDIR. A test then normally installs
// a front end, through UseScript or a RecordingFrontEnd, before its first dialog. Results are read
// back from the symbols, from the toolkit's dialog stack and from the transcript the front end
// writes. The parameterized fixtures further down derive from this one and so share its setup and
// helpers.
class ToolkitDialogs : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    machine::MakeHostDirs(HostC("MEDIUM"));
    // The directory has to exist before the copy. Without options copy_file throws when the target
    // is already there, so this relies on an image directory that has no library yet.
    std::filesystem::copy_file(QX7_MSCUISTF_DLL, HostC("MEDIUM/mscuistf.dll"));
    // A fatal failure in SetUp keeps the test body from running, so no test shows a dialog without
    // its source directory.
    ASSERT_TRUE(FSetSymbolValue("STF_SRCDIR", "C:\\MEDIUM\\"));
  }
  void TearDown() override {
    // The front end is held outside the fixture, so it is dropped here, while the machine still
    // runs. Otherwise the next test would start with this one's script.
    ResetFrontEnd();
    BareMachineTest::TearDown();
  }

  // Replaces the current front end with one that plays the given answers. Each "dialog" block
  // answers one showing, so a page shown three times needs three blocks. "answers.txt" is only a
  // name handed to the parser, while the transcript is a real file in the test's directory.
  void UseScript(const std::string& script) {
    SetFrontEnd(std::make_unique<ScriptFrontEnd>(ParseDialogScript(script, "answers.txt"), Transcript()));
  }
  std::string Transcript() const { return dir_.path() + "/transcript.txt"; }

  // Shows a dialog of the library on the medium. Tests that need another library or a null fifth
  // argument call FDoDialogExt themselves.
  static BOOL Show(UINT id, const char* procedure) {
    return FDoDialogExt(nullptr, "mscuistf.dll", id, procedure, "mscuistf.dll", 0, nullptr);
  }
  static std::string Symbol(const char* name) {
    // The "?" marks a buffer the call left untouched, which would otherwise look like an empty
    // value. Values must fit in 300 bytes with their terminator.
    char buffer[300] = "?";
    CbGetSymbolValue(name, buffer, sizeof buffer);
    return buffer;
  }
  // Reads the toolkit's own stack, on which modeless dialogs count like the others.
  static size_t Depth() { return toolkit::State().dialogStack.size(); }
  // Counts overlapping matches, because the search resumes one character after the last hit: "aa"
  // occurs twice in "aaa". An empty pattern would match at each position and at the end, so "abc"
  // would give 4.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(ToolkitDialogs, ADialogGetsItsAnswerAndLeavesItsEventInDlgevent) {
  UseScript("dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, ON, OFF\n  event CONTINUE\n");
  for (int i = 0; i < 4; ++i) FAddListItem("PCheckListIn", "OFF");
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));
  EXPECT_EQ(Symbol("DLGEVENT"), "CONTINUE");
  EXPECT_EQ(EventCode(Symbol("DLGEVENT")), 146);
  char item[10];
  // List positions start at 1. The script answers ON, OFF, ON, OFF, so item 3 is ON; counted from
  // 0 it would be the last OFF.
  CbGetListItem("PCheckListIn", 3, item, sizeof item);
  EXPECT_STREQ(item, "ON");
  // An answered dialog stays on the stack until FKillNDialogs takes it off.
  EXPECT_EQ(Depth(), 1u);
  // The "in" line records the list as the dialog received it, before the script's answer replaced
  // it.
  EXPECT_NE(ReadFile(Transcript()).find("in PCheckListIn = OFF, OFF, OFF, OFF"), std::string::npos);
}

TEST_F(ToolkitDialogs, ShowingTheDialogOnTopAgainContinuesIt) {
  UseScript(
      "dialog FProdDlgProc 5800\n  event HELP\n"
      "dialog FHelpButtDlgProc 5114\n  event CANCEL\n"
      "dialog FProdDlgProc 5800\n  event EXIT\n"
      "dialog FProdDlgProc 5800\n  event BACK\n");
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));
  ASSERT_TRUE(Show(5114, "FHelpButtDlgProc"));
  EXPECT_EQ(Depth(), 2u);
  // Takes the help dialog off, so that 5800 is on top when it is shown next. The depth goes 1, 2,
  // 1 and then stays at 1 through both later showings.
  ASSERT_TRUE(FKillNDialogs(1));
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));  // on top again: continued, not pushed
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));
  EXPECT_EQ(Depth(), 1u);
  EXPECT_EQ(Symbol("DLGEVENT"), "BACK");
  ASSERT_TRUE(FKillNDialogs(1));
  EXPECT_EQ(Depth(), 0u);
  std::string t = ReadFile(Transcript());
  // Page 5800 is shown three times; the first showing pushes it and only the other two are marked
  // "again".
  EXPECT_EQ(Count(t, "dialog FProdDlgProc 5800 again"), 2u) << t;
  EXPECT_NE(t.find("pop FHelpButtDlgProc 5114\ndialog FProdDlgProc 5800 again"), std::string::npos) << t;
  EXPECT_NE(t.find("pop FProdDlgProc 5800"), std::string::npos) << t;
}

// A dialog is identified by its procedure and id together, so the second call pushes a new entry
// instead of continuing the first.
TEST_F(ToolkitDialogs, TheSameProcedureWithAnotherIdIsAnotherDialog) {
  UseScript("dialog FInfo0DlgProc 1205\n  event CONTINUE\ndialog FInfo0DlgProc 6400\n  event CONTINUE\n");
  ASSERT_TRUE(Show(1205, "FInfo0DlgProc"));
  ASSERT_TRUE(Show(6400, "FInfo0DlgProc"));
  EXPECT_EQ(Depth(), 2u);
}

TEST_F(ToolkitDialogs, PoppingAllEmptiesTheStackAndTooManyIsRefused) {
  UseScript("dialog FProdDlgProc 5800\n  event HELP\ndialog FQuitDlgProc 200\n  event EXIT\n");
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));
  // The script has no block for this note: it sits between two answered dialogs and uses up
  // neither answer.
  ASSERT_TRUE(FDoDialogExt(nullptr, "mscuistf.dll", 5101, "FModelessDlgProc", nullptr, 0, nullptr));
  ASSERT_TRUE(Show(200, "FQuitDlgProc"));
  EXPECT_EQ(Depth(), 3u);
  // Clears the last error, so the code checked below must come from the refused call.
  SetLastError(0);
  // Four is one more than the stack holds. The request is refused whole rather than popping the
  // three that are there.
  EXPECT_FALSE(FKillNDialogs(4));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Of the negative counts tried here, -1 means all and -2 is an error.
  EXPECT_FALSE(FKillNDialogs(-2));
  EXPECT_EQ(Depth(), 3u);  // nothing popped
  EXPECT_TRUE(FKillNDialogs(0));
  EXPECT_TRUE(FKillNDialogs(-1));
  EXPECT_EQ(Depth(), 0u);
  EXPECT_TRUE(FKillNDialogs(-1));  // on an empty stack too
  std::string t = ReadFile(Transcript());
  // Dialogs are popped from the top down, the reverse of the order in which they were shown.
  EXPECT_NE(t.find("pop FQuitDlgProc 200\npop FModelessDlgProc 5101\npop FProdDlgProc 5800\n"), std::string::npos)
      << t;
}

TEST_F(ToolkitDialogs, AModelessNoteReturnsAtOnceAndStaysUntilPopped) {
  UseScript("");  // it takes no answer
  ASSERT_TRUE(FDoDialogExt(nullptr, "mscuistf.dll", 5101, "FModelessDlgProc", nullptr, 0, nullptr));
  EXPECT_EQ(Depth(), 1u);
  EXPECT_EQ(Symbol("DLGEVENT"), "");
  ASSERT_TRUE(FKillNDialogs(1));
  EXPECT_NE(ReadFile(Transcript()).find("modeless FModelessDlgProc 5101\npop FModelessDlgProc 5101"),
            std::string::npos);
}

// One call that must fail, with the last error it must leave. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct Refusal {
  const char* name;
  const char* dll;
  UINT id;
  const char* procedure;
  DWORD error;
};

// Each row departs in one argument from the call that works, 5800 with FProdDlgProc from
// mscuistf.dll, so the error belongs to that argument.
const Refusal kRefusals[] = {
    {"NoLibrary", "nosuch.dll", 5800, "FProdDlgProc", ERROR_MOD_NOT_FOUND},
    {"NoProcedure", "mscuistf.dll", 5800, "FNoSuchDlgProc", ERROR_PROC_NOT_FOUND},
    {"UnknownId", "mscuistf.dll", 5801, "FProdDlgProc", ERROR_RESOURCE_NAME_NOT_FOUND},
    {"NullProcedure", "mscuistf.dll", 5800, nullptr, ERROR_INVALID_PARAMETER},
    {"EmptyLibrary", "", 5800, "FProdDlgProc", ERROR_INVALID_PARAMETER},
};

// TEST_P needs the parameter interface, and the plain fixture lacks it. Adding it in a derived
// class leaves the TEST_F tests on ToolkitDialogs as they are.
class ToolkitDialogRefusals : public ToolkitDialogs, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ToolkitDialogRefusals, ReturnFalseWithTheErrorAndPushNothing) {
  UseScript("");
  // A marker value: a refused call that cleared or rewrote DLGEVENT would show below.
  FSetSymbolValue("DLGEVENT", "untouched");
  SetLastError(0);
  const Refusal& r = GetParam();
  EXPECT_FALSE(FDoDialogExt(nullptr, r.dll, r.id, r.procedure, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), r.error);
  EXPECT_EQ(Depth(), 0u);
  EXPECT_EQ(Symbol("DLGEVENT"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Calls, ToolkitDialogRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return row.param.name; });

TEST_F(ToolkitDialogs, TheLibraryIsLoadedFromTheSourceDirectory) {
  // There is a single answer, so the refused show must not use it up; the second show needs it.
  UseScript("dialog FQuitDlgProc 200\n  event EXIT\n");
  ASSERT_TRUE(FSetSymbolValue("STF_SRCDIR", "C:\\ELSEWHERE\\"));
  EXPECT_FALSE(Show(200, "FQuitDlgProc"));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // The directory was created as MEDIUM. The lower case path must still find it, and the new value
  // must count from the next call on.
  ASSERT_TRUE(FSetSymbolValue("STF_SRCDIR", "c:\\medium\\"));
  EXPECT_TRUE(Show(200, "FQuitDlgProc"));
}

TEST_F(ToolkitDialogs, AFaultPlannedForFDoDialogExtFailsItWithThePlannedCode) {
  UseScript("");
  machine::FaultRule rule;
  rule.function = "FDoDialogExt";
  rule.error = ERROR_NOT_ENOUGH_MEMORY;
  machine::SetFaultPlan({rule});
  // EXPECT rather than ASSERT, so a failure here still reaches the line that clears the fault
  // plan.
  EXPECT_FALSE(Show(200, "FQuitDlgProc"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  machine::SetFaultPlan({});
}

class ExportedProcedures : public ToolkitDialogs, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExportedProcedures, AreFoundByName) {
  HMODULE module = LoadLibraryA("C:\\MEDIUM\\mscuistf.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, GetParam().c_str()), nullptr);
  FreeLibrary(module);
}

// Makes one test for each name the procedure table lists, so a procedure that is listed but not
// exported fails under its own name.
INSTANTIATE_TEST_SUITE_P(Library, ExportedProcedures, ::testing::ValuesIn(DialogProcedureNames()),
                         [](const ::testing::TestParamInfo<std::string>& row) { return row.param; });

TEST_F(ToolkitDialogs, OnlyTheProceduresAndTheStringTableAreExported) {
  HMODULE module = LoadLibraryA("C:\\MEDIUM\\mscuistf.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "RunProcedure"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "FSetSymbolValue"), nullptr);  // the toolkit's, not the library's
  FreeLibrary(module);
}

TEST_F(ToolkitDialogs, TheStringTableHoldsEveryTextOfItsSource) {
  messages::StringTable table = messages::ReadStringTable(QX7_DIALOG_STRINGS_SOURCE);
  // With an empty table the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(table.entries().empty());
  HMODULE module = LoadLibraryA("C:\\MEDIUM\\mscuistf.DLL");
  ASSERT_NE(module, nullptr);
  for (const auto& e : table.entries()) {
    // LoadStringA cuts a text to fit the buffer, so one longer than 255 characters would fail the
    // comparison.
    char buffer[256];
    int n = LoadStringA(module, e.id, buffer, sizeof buffer);
    // The length returned leaves out the terminator and is 0 for an id that is not found. EXPECT
    // lets the loop go on and report every id that differs.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), e.text) << "id " << e.id;
  }
  FreeLibrary(module);
}

// ---- message boxes, the error handler and the cursor -----------------------------------

TEST_F(ToolkitDialogs, DoMsgBoxShowsThroughTheFrontEndUnlessSilent) {
  UseScript("messagebox IDCANCEL \"Overflow\"\n");
  toolkit::State().silent = true;
  // The silent call returns IDOK without using the script's only answer, which the second call
  // then receives.
  EXPECT_EQ(DoMsgBox("Buffer Overflow", "MS-Setup Error", 16), IDOK);
  EXPECT_EQ(ReadFile(Transcript()).find("messagebox"), std::string::npos);
  toolkit::State().silent = false;
  // MB_OKCANCEL is 1 and MB_ICONSTOP is 16, which gives the style 17 in the transcript.
  EXPECT_EQ(DoMsgBox("Buffer Overflow", "MS-Setup Error", MB_OKCANCEL | MB_ICONSTOP), IDCANCEL);
  EXPECT_NE(ReadFile(Transcript()).find("messagebox \"Buffer Overflow\" caption \"MS-Setup Error\" style 17\n"
                                        "  answer IDCANCEL"),
            std::string::npos);
}

TEST_F(ToolkitDialogs, SilentDoMsgBoxNeverStartsAFrontEnd) {
  ResetFrontEnd();
  toolkit::State().silent = true;
  // With no front end chosen and no terminal, starting one would end the process.
  EXPECT_EQ(DoMsgBox("text", "caption", MB_YESNO), IDOK);
  // When silent, the handler decides from its second argument alone: TRUE for a vital failure
  // gives abort, FALSE gives ignore.
  EXPECT_EQ(EercErrorHandler(104, TRUE, "DeleteAllSubKeys:open", nullptr, nullptr), EERC_ABORT);
  EXPECT_EQ(EercErrorHandler(104, FALSE, "x", nullptr, nullptr), EERC_IGNORE);
  HCURSOR before = HShowWaitCursor();
  EXPECT_TRUE(FRestoreCursor(before));
}

TEST_F(ToolkitDialogs, TheErrorHandlerOffersRetryAndIgnoreAsTheFailureAllows) {
  UseScript("messagebox IDRETRY\nmessagebox IDIGNORE\nmessagebox IDCANCEL\n");
  EXPECT_EQ(EercErrorHandler(104, FALSE, "DeleteAllSubKeys:enum", nullptr, nullptr), EERC_RETRY);
  EXPECT_EQ(EercErrorHandler(112, FALSE, "C:\\QX7\\BIN\\QX7.EXE", nullptr, nullptr), EERC_IGNORE);
  // A vital failure offers no Ignore, and Cancel comes back as EERC_ABORT.
  EXPECT_EQ(EercErrorHandler(5, TRUE, "RegSaveKeyA", "SOFTWARE\\ZOR", nullptr), EERC_ABORT);
  std::string t = ReadFile(Transcript());
  // The transcript keeps one line per box, so a line break in the message appears as a backslash
  // and an n.
  EXPECT_NE(t.find("(DeleteAllSubKeys:enum).\\nError 104."), std::string::npos) << t;
  EXPECT_NE(t.find("Error 112: the disk is full."), std::string::npos) << t;
  EXPECT_NE(t.find("(RegSaveKeyA: SOFTWARE\\ZOR)"), std::string::npos) << t;
  // MB_ABORTRETRYIGNORE is 2, and with the stop icon's 16 it gives 18. For the vital box
  // MB_RETRYCANCEL is 5, which gives 21.
  EXPECT_NE(t.find("style 18\n"), std::string::npos) << t;  // Abort, Retry, Ignore with the stop icon
  EXPECT_NE(t.find("style 21\n"), std::string::npos) << t;  // vital: Retry, Cancel
}

TEST_F(ToolkitDialogs, TheWaitCursorHandsBackTheCursorBeforeIt) {
  UseScript("");
  HCURSOR arrow = HShowWaitCursor();
  EXPECT_EQ(arrow, QX7_ARROW_CURSOR);
  // The wait cursor is already up, so this call hands back the wait cursor itself. The two are
  // then restored in reverse order, which ends with the arrow.
  HCURSOR wait = HShowWaitCursor();
  EXPECT_EQ(wait, QX7_WAIT_CURSOR);
  EXPECT_TRUE(FRestoreCursor(wait));
  EXPECT_TRUE(FRestoreCursor(arrow));
  EXPECT_EQ(HShowWaitCursor(), QX7_ARROW_CURSOR);
  EXPECT_TRUE(FRestoreCursor(nullptr));
  SetLastError(0);
  // 77 is no cursor the toolkit handed out, so it is refused, whereas null above is accepted.
  EXPECT_FALSE(FRestoreCursor(reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(77))));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
}

// ---- the copy engine's gauge and billboards ----------------------------------------

TEST_F(ToolkitDialogs, TheCopyGaugeAndBillboardsGoToTheFrontEnd) {
  UseScript("stopcopy 50\n");
  auto& state = toolkit::State();
  // The observers are called directly below, so the test stops here if either is unset.
  ASSERT_TRUE(state.copyObserver);
  ASSERT_TRUE(state.billboardObserver);
  std::string file = "C:\\QX7\\BIN\\QX7.EXE";
  state.billboardObserver({"mscuistf.dll", 7050, "FBill3DlgProc", 10});
  EXPECT_TRUE(state.copyObserver({10, 100, file}));
  // 50 of 100 reaches the 50% at which the script stops; the call before it, at 10%, went on.
  // False tells the copier to stop.
  EXPECT_FALSE(state.copyObserver({50, 100, file}));  // the user stopped the copy
  // Reporting the full total ends the billboards and closes the gauge, even after a stop.
  EXPECT_TRUE(state.copyObserver({100, 100, file}));
  std::string t = ReadFile(Transcript());
  EXPECT_NE(t.find("billboard FBill3DlgProc 7050\ngauge open \"Copying files\" at 0,0\n"
                   "gauge stopped at 50%   # script line 1\nbillboards end\ngauge close\n"),
            std::string::npos)
      << t;
}

TEST_F(ToolkitDialogs, ACopyBeforeAnyDialogStartsNoFrontEnd) {
  ResetFrontEnd();
  std::string file = "a";
  // With no terminal, starting the text UI would end the process.
  EXPECT_TRUE(toolkit::State().copyObserver({1, 2, file}));
  toolkit::State().billboardObserver({"mscuistf.dll", 7050, "FBill1DlgProc", 1});
  EXPECT_TRUE(toolkit::State().copyObserver({2, 2, file}));
  // A copy from 1 of 2 to 2 of 2, with a billboard between, must leave no front end behind.
  EXPECT_EQ(ActiveFrontEnd(), nullptr);
}

TEST_F(ToolkitDialogs, ASilentCopyShowsNoGauge) {
  UseScript("");
  // A front end is installed here, so it is the silent flag alone that must keep the gauge away.
  toolkit::State().silent = true;
  std::string file = "a";
  EXPECT_TRUE(toolkit::State().copyObserver({1, 2, file}));
  EXPECT_EQ(ReadFile(Transcript()).find("gauge"), std::string::npos);
}

// ---- what the library hands the front end ---------------------------------------------

// Keeps the last request; answers every dialog with a fixed word after applying change.
class RecordingFrontEnd : public ScriptFrontEnd {
 public:
  RecordingFrontEnd(const std::string& transcript, DialogRequest& last, std::function<void(SymbolStore&)> change)
      : ScriptFrontEnd(ParseDialogScript("", "none"), transcript), last_(last), change_(std::move(change)) {}
  // The request is copied before the change is applied, so last_ shows what the library sent and
  // not the answer.
  std::string ShowDialog(const DialogRequest& request, SymbolStore& symbols) override {
    last_ = request;
    if (change_) change_(symbols);
    return "CONTINUE";
  }

 private:
  // Refers to a local of the test, while the front end lives until TearDown. Only ShowDialog
  // writes to it, so no dialog may be shown once the test body has ended.
  DialogRequest& last_;
  // Empty when the test passes nullptr. Calling an empty std::function throws, hence the check in
  // ShowDialog.
  std::function<void(SymbolStore&)> change_;
};

TEST_F(ToolkitDialogs, TheLibraryHandsOverTheTemplateOfTheDialog) {
  DialogRequest last;
  SetFrontEnd(std::make_unique<RecordingFrontEnd>(Transcript(), last, nullptr));
  ASSERT_TRUE(Show(6600, "FFullInstDlgProc"));
  EXPECT_EQ(last.procedure, "FFullInstDlgProc");
  EXPECT_EQ(last.id, 6600u);
  EXPECT_EQ(last.title, "Target directory");
  EXPECT_EQ(last.inSymbols, FindDialogTemplate("FFullInstDlgProc", 6600)->in);
  EXPECT_EQ(last.outSymbols, (std::vector<std::string>{"FDefaultPath"}));
  const DialogControl* entry = nullptr;
  // Keeps the last entry control found; the checks below expect it to be the directory field.
  for (const auto& c : last.controls)
    if (c.kind == DialogControl::Kind::kEntry) entry = &c;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->symbol, "FDefaultPath");
  EXPECT_EQ(entry->readOnlySymbol, "EditReadOnly");
  EXPECT_EQ(last.forwardLabelSymbol, "Next");
  // Labels and events are parallel lists, so they must be equally long.
  EXPECT_EQ(last.eventLabels.size(), last.events.size());
  EXPECT_FALSE(last.continued);
  // The page is still on top of the stack, so the second request comes marked as continued.
  ASSERT_TRUE(Show(6600, "FFullInstDlgProc"));
  EXPECT_TRUE(last.continued);
}

TEST_F(ToolkitDialogs, TheCompletionDialogSaysWhetherARestartIsDue) {
  DialogRequest last;
  SetFrontEnd(std::make_unique<RecordingFrontEnd>(Transcript(), last, nullptr));
  FSetSymbolValue("Error", "TRUE");
  ASSERT_TRUE(Show(700, "FInfo0DlgProc"));
  EXPECT_NE(last.text.find("Restart Windows"), std::string::npos) << last.text;
  // Takes the dialog off, so the next call shows it anew with the changed symbol instead of
  // continuing it.
  FKillNDialogs(1);
  FSetSymbolValue("Error", "FALSE");
  ASSERT_TRUE(Show(700, "FInfo0DlgProc"));
  EXPECT_EQ(last.text.find("Restart"), std::string::npos) << last.text;
}

struct EditionChange {
  const char* name;
  std::vector<std::string> after;
  const char* change;  // PChangeCheck afterwards, "" when not set
};

// The boxes start as four times OFF. Writing the same values back counts as no change, but "off"
// for "OFF" does count, so the comparison minds case.
const EditionChange kEditionChanges[] = {
    {"Changed", {"ON", "OFF", "OFF", "OFF"}, "Y"},
    {"Unchanged", {"OFF", "OFF", "OFF", "OFF"}, ""},
    {"OtherCase", {"OFF", "OFF", "off", "OFF"}, "Y"},
};

class EditionPageChange : public ToolkitDialogs, public ::testing::WithParamInterface<EditionChange> {};

TEST_P(EditionPageChange, SetsPChangeCheckWhenTheBoxesDifferFromThoseShown) {
  DialogRequest last;
  // The lambda below captures this list by value, because the front end keeps it beyond this
  // statement.
  std::vector<std::string> after = GetParam().after;
  SetFrontEnd(std::make_unique<RecordingFrontEnd>(Transcript(), last,
                                                  [after](SymbolStore& s) { s.Assign("PCheckListIn", after); }));
  for (int i = 0; i < 4; ++i) FAddListItem("PCheckListIn", "OFF");
  ASSERT_TRUE(Show(5800, "FProdDlgProc"));
  EXPECT_EQ(Symbol("PChangeCheck"), GetParam().change);
  EXPECT_EQ(Symbol("DLGEVENT"), "CONTINUE");
}

INSTANTIATE_TEST_SUITE_P(Boxes, EditionPageChange, ::testing::ValuesIn(kEditionChanges),
                         [](const ::testing::TestParamInfo<EditionChange>& row) { return row.param.name; });

}  // namespace
}  // namespace qx7::dialogs
