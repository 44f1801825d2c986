/*
 * Checks how a text script answers the setup's dialogs without a user. The parser turns the script
 * into blocks, and ScriptFrontEnd uses them up in order: a dialog that fits the next block has its
 * settings applied to the symbols and gets the block's event back. What was shown and answered
 * goes to a transcript file that the tests read back. A dialog that doesn't fit ends the process,
 * which the tests see as a ProcessExit exception. The parser tests need no machine; the front end
 * tests boot one first.
 */
#include "script_front_end.h"

#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "dialogs/event_words.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"

namespace qx7::dialogs {
namespace {

using testing::MapSymbols;
using testing::ReadFile;

// Filled in by hand and not from a dialog template, so made-up procedures such as A work too.
// Members not set here keep their defaults.
DialogRequest Request(const std::string& procedure, unsigned id, std::vector<std::string> in = {}) {
  DialogRequest r;
  r.procedure = procedure;
  r.id = id;
  r.inSymbols = std::move(in);
  return r;
}

// ---- the format ----------------------------------------------------------------------

TEST(DialogScriptFormat, ReadsBlocksSettingsAndAnswers) {
  DialogScript s = ParseDialogScript(
      "# the edition page\n"
      "dialog FProdDlgProc 5800\n"
      "  list PCheckListIn = ON, \"a, b\" ,  OFF  , \"\"\n"
      "  set FDefaultPath = \"  C:\\QX7\\ \"\n"
      "  set Empty =\n"
      "  item PCheckListIn 2 = ON\n"
      "  remove PChangeCheck\n"
      "  event CONTINUE\n"
      "\n"
      "dialog * *\n"
      "  times 3\n"
      "  event 132\n"
      "messagebox idcancel \"Buffer \"\"Overflow\"\"\"\n"
      "stopcopy 40\n"
      "dialog FInfo0DlgProc 6300\n"
      "  event \"BB\"\n",
      "s.txt");
  // Indexing below relies on this count, hence ASSERT. The dialog, messagebox and stopcopy lines
  // each open a block, and they share one list in script order.
  ASSERT_EQ(s.blocks.size(), 5u);
  const ScriptBlock& b = s.blocks[0];
  EXPECT_EQ(b.line, 2);
  EXPECT_EQ(b.procedure, "FProdDlgProc");
  EXPECT_EQ(b.id, 5800u);
  ASSERT_EQ(b.settings.size(), 5u);
  // Blanks around an item are dropped, a comma inside quotes does not split, and "" is an item of
  // its own. In the next line the quotes keep the blanks, and the backslash is an ordinary
  // character.
  EXPECT_EQ(b.settings[0].items, (std::vector<std::string>{"ON", "a, b", "OFF", ""}));
  EXPECT_EQ(b.settings[1].items, (std::vector<std::string>{"  C:\\QX7\\ "}));
  // Nothing after the equals sign means one empty item, not an empty list.
  EXPECT_EQ(b.settings[2].items, (std::vector<std::string>{""}));
  EXPECT_EQ(b.settings[3].kind, ScriptSetting::Kind::kItem);
  EXPECT_EQ(b.settings[3].index, 2u);
  EXPECT_EQ(b.settings[4].kind, ScriptSetting::Kind::kRemove);
  EXPECT_EQ(b.event, "CONTINUE");
  EXPECT_EQ(s.blocks[1].procedure, "*");
  EXPECT_FALSE(s.blocks[1].id.has_value());
  EXPECT_EQ(s.blocks[1].times, 3u);
  EXPECT_EQ(s.blocks[1].event, "CANCEL");  // a code gives the word of that code
  EXPECT_EQ(s.blocks[2].kind, ScriptBlock::Kind::kMessageBox);
  EXPECT_EQ(s.blocks[2].answer, kIdCancel);
  // A doubled quote inside quotes stands for a single one. The answer on the same line is accepted
  // in lower case.
  EXPECT_EQ(s.blocks[2].expectText, "Buffer \"Overflow\"");
  EXPECT_EQ(s.blocks[3].percent, 40);
  // A word that is not among the known events passes through unchanged.
  EXPECT_EQ(s.blocks[4].event, "BB");
}

struct BadScript {
  const char* name;
  const char* text;
  const char* where;  // "FILE:LINE:" the error starts with
};

const BadScript kBadScripts[] = {
    {"SettingOutsideBlock", "set A = 1\n", "bad.txt:1:"},
    {"NoEvent", "dialog FProdDlgProc 5800\n  set A = 1\n", "bad.txt:1:"},
    {"NextBlockBeforeEvent", "dialog FProdDlgProc 5800\ndialog FQuitDlgProc 200\n  event EXIT\n", "bad.txt:2:"},
    {"BadId", "dialog FProdDlgProc 58x0\n  event BACK\n", "bad.txt:1:"},
    {"NoSuchCode", "dialog FProdDlgProc 5800\n  event 999\n", "bad.txt:2:"},
    {"LongEvent", "dialog FProdDlgProc 5800\n  event ABCDEFGHIJKLMNO\n", "bad.txt:2:"},
    {"UnclosedQuote", "dialog A 1\n  set X = \"abc\n  event BACK\n", "bad.txt:2:"},
    {"TextAfterQuote", "dialog A 1\n  list X = \"a\" b\n  event BACK\n", "bad.txt:2:"},
    {"ItemIndexZero", "dialog A 1\n  item X 0 = ON\n  event BACK\n", "bad.txt:2:"},
    {"NoEquals", "dialog A 1\n  set X 1\n  event BACK\n", "bad.txt:2:"},
    {"BadAnswer", "messagebox IDMAYBE\n", "bad.txt:1:"},
    {"UnknownLine", "# fine\n\nshow FProdDlgProc 5800\n", "bad.txt:3:"},
    {"StopcopyOver100", "stopcopy 101\n", "bad.txt:1:"},
};

class DialogScriptErrors : public ::testing::TestWithParam<BadScript> {};

TEST_P(DialogScriptErrors, NameTheFileAndLine) {
  try {
    ParseDialogScript(GetParam().text, "bad.txt");
    // Reached when the parser accepts the bad text; without it such a case would pass unnoticed.
    FAIL() << "parsed";
  } catch (const std::invalid_argument& e) {
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test. The rest
    // of the message is free to change.
    EXPECT_EQ(std::string(e.what()).rfind(GetParam().where, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DialogScriptErrors, ::testing::ValuesIn(kBadScripts),
                         [](const ::testing::TestParamInfo<BadScript>& row) { return row.param.name; });

TEST(DialogScriptFormat, ItemsRoundTripThroughFormatItems) {
  // Each item needs care when written: empty, blanks at either end, a comma, quotes, a leading
  // comment sign, a trailing backslash. FormatItems has to quote them so that the parser reads
  // back the same list.
  std::vector<std::string> items = {"ON", "", " lead", "trail ", "a,b", "say \"hi\"", "#x", "C:\\QX7\\"};
  std::string text = "dialog A 1\n  list L = " + FormatItems(items) + "\n  event BACK\n";
  DialogScript s = ParseDialogScript(text, "t");
  EXPECT_EQ(s.blocks[0].settings[0].items, items);
}

// ---- answering -------------------------------------------------------------------------

class ScriptFrontEndTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }

  // The name answers.txt is a label for messages; no such file is read here. A test expects to
  // find it in the error text.
  ScriptFrontEnd Make(const std::string& script) {
    return ScriptFrontEnd(ParseDialogScript(script, "answers.txt"), Transcript());
  }
  std::string Transcript() const { return dir_.path() + "/transcript.txt"; }

  // Runs f, which must end the process with the unanswered-dialog code; returns stderr.
  template <class F>
  std::string ExpectUnanswered(F f) {
    ::testing::internal::CaptureStderr();
    // The machine ends a process by throwing ProcessExit, so the test can catch it and go on.
    // ADD_FAILURE is used because FAIL can't be used in a function that returns a value, and the
    // capture must be closed below in either case.
    try {
      f();
      ADD_FAILURE() << "the process did not end";
    } catch (const machine::ProcessExit& e) {
      EXPECT_EQ(e.code, kExitUnansweredDialog);
    }
    return ::testing::internal::GetCapturedStderr();
  }

  MapSymbols symbols_;
};

TEST_F(ScriptFrontEndTest, AppliesTheAnswersAndRecordsWhatTheDialogWasShownWith) {
  symbols_.map["PCheckListIn"] = {"OFF", "OFF", "OFF", "OFF"};
  symbols_.map["PRadioListIn"] = {"0", "0"};
  ScriptFrontEnd fe = Make(
      "dialog FProdDlgProc 5800\n"
      "  item PCheckListIn 3 = ON\n"
      "  set PChangeCheck = Y\n"
      "  remove PRadioListIn\n"
      "  event CONTINUE\n");
  // The answer is applied to the symbols before the event is returned. Item 3 changes a single
  // entry of the list, yet the transcript records the whole list as it stands afterwards.
  EXPECT_EQ(fe.ShowDialog(Request("FProdDlgProc", 5800, {"PCheckListIn", "PRadioListIn", "MorvaInstall"}), symbols_),
            "CONTINUE");
  EXPECT_EQ(symbols_.map["PCheckListIn"], (std::vector<std::string>{"OFF", "OFF", "ON", "OFF"}));
  EXPECT_EQ(symbols_.map["PChangeCheck"], (std::vector<std::string>{"Y"}));
  EXPECT_EQ(symbols_.map.count("PRadioListIn"), 0u);
  // Read while the front end still exists, so its lines must have reached the file by the time
  // ShowDialog returns.
  std::string t = ReadFile(Transcript());
  // The In symbols as they were when the dialog was shown, before the answer.
  EXPECT_NE(t.find("dialog FProdDlgProc 5800\n"
                   "  in PCheckListIn = OFF, OFF, OFF, OFF\n"
                   "  in PRadioListIn = 0, 0\n"
                   "  in MorvaInstall missing\n"
                   "  set PCheckListIn = OFF, OFF, ON, OFF\n"
                   "  set PChangeCheck = Y\n"
                   "  remove PRadioListIn\n"
                   "  event CONTINUE 146"),
            std::string::npos)
      << t;
  EXPECT_EQ(fe.RemainingBlocks(), 0u);
}

TEST_F(ScriptFrontEndTest, WildcardsAndTimesAnswerSeveralShowings) {
  // The first block fits any id and is used twice, for 1205 and 6400. The third showing then falls
  // to the second block, which fits any procedure with id 200.
  ScriptFrontEnd fe = Make(
      "dialog FInfo0DlgProc *\n  times 2\n  event EXIT\n"
      "dialog * 200\n  event CONTINUE\n");
  EXPECT_EQ(fe.ShowDialog(Request("FInfo0DlgProc", 1205), symbols_), "EXIT");
  EXPECT_EQ(fe.ShowDialog(Request("FInfo0DlgProc", 6400), symbols_), "EXIT");
  EXPECT_EQ(fe.ShowDialog(Request("FQuitDlgProc", 200), symbols_), "CONTINUE");
}

TEST_F(ScriptFrontEndTest, ADialogTheScriptDoesNotExpectEndsTheRunNamingItAndTheLine) {
  ScriptFrontEnd fe = Make("# start\ndialog FInfoDlgProc 6500\n  event CONTINUE\n");
  std::string err = ExpectUnanswered([&] { fe.ShowDialog(Request("FProdDlgProc", 5800), symbols_); });
  // The message has to name both sides: the dialog that was shown and the block that was waiting,
  // with its line.
  EXPECT_NE(err.find("dialog 5800 of procedure FProdDlgProc"), std::string::npos) << err;
  EXPECT_NE(err.find("'dialog FInfoDlgProc 6500' at line 2"), std::string::npos) << err;
  EXPECT_NE(err.find("answers.txt"), std::string::npos) << err;
  EXPECT_NE(ReadFile(Transcript()).find("unanswered FProdDlgProc 5800"), std::string::npos);
}

TEST_F(ScriptFrontEndTest, TheRightProcedureWithAnotherIdIsNoAnswer) {
  ScriptFrontEnd fe = Make("dialog FInfo0DlgProc 1205\n  event CONTINUE\n");
  // Procedure and id must both fit unless the script has a star for one of them.
  ExpectUnanswered([&] { fe.ShowDialog(Request("FInfo0DlgProc", 1210), symbols_); });
}

TEST_F(ScriptFrontEndTest, ADialogAfterTheLastAnswerEndsTheRun) {
  ScriptFrontEnd fe = Make("dialog FInfoDlgProc 6500\n  event CONTINUE\n\n# done\n");
  fe.ShowDialog(Request("FInfoDlgProc", 6500), symbols_);
  std::string err = ExpectUnanswered([&] { fe.ShowDialog(Request("FQuitDlgProc", 200), symbols_); });
  // The end is the last line of the script, comment included: dialog, event, blank line and "#
  // done" make 4.
  EXPECT_NE(err.find("no more answers (it ends at line 4)"), std::string::npos) << err;
}

TEST_F(ScriptFrontEndTest, SettingAnItemBeyondTheListEndsTheRun) {
  symbols_.map["L"] = {"A"};
  // An item setting replaces an existing entry and does not extend the list, so item 2 of a
  // one-item list is an error.
  ScriptFrontEnd fe = Make("dialog A 1\n  item L 2 = B\n  event BACK\n");
  std::string err = ExpectUnanswered([&] { fe.ShowDialog(Request("A", 1), symbols_); });
  EXPECT_NE(err.find("item 2 of L"), std::string::npos) << err;
}

TEST_F(ScriptFrontEndTest, ModelessNotesBillboardsAndPopsAreRecordedWithoutAnAnswer) {
  ScriptFrontEnd fe = Make("dialog FProdDlgProc 5800\n  event BACK\n");
  fe.ShowModeless(Request("FModelessDlgProc", 5101), symbols_);
  fe.PopDialog();
  fe.OpenGauge("Copying files", 0, 0);
  // True means that copying goes on. The step itself leaves no line in the transcript, as the
  // expected text below goes straight from the gauge opening to the billboard.
  EXPECT_TRUE(fe.MoveGauge(50, "C:\\QX7\\BIN\\QX7.EXE"));
  fe.ShowBillboard(Request("FBill2DlgProc", 7050));
  fe.EndBillboards();
  fe.CloseGauge();
  // The dialog block is still waiting, so none of the calls above has used up an answer.
  EXPECT_EQ(fe.RemainingBlocks(), 1u);
  EXPECT_EQ(fe.ShowDialog(Request("FProdDlgProc", 5800), symbols_), "BACK");
  std::string t = ReadFile(Transcript());
  EXPECT_NE(t.find("modeless FModelessDlgProc 5101\npop FModelessDlgProc 5101\n"
                   "gauge open \"Copying files\" at 0,0\nbillboard FBill2DlgProc 7050\nbillboards end\n"
                   "gauge close\ndialog FProdDlgProc 5800\n"),
            std::string::npos)
      << t;
}

TEST_F(ScriptFrontEndTest, MessageBoxesTakeAScriptedAnswerOrTheirDefaultButton) {
  ScriptFrontEnd fe = Make("dialog FQuitDlgProc 200\n  event CONTINUE\nmessagebox IDNO \"overwrite\"\n");
  // The next block is no message box: the default button, recorded as such.
  EXPECT_EQ(fe.MessageBox("Buffer Overflow", "MS-Setup Error", 16), kIdOk);
  EXPECT_EQ(fe.MessageBox("Again?", "Q", 4 | 0x100), kIdNo);  // MB_YESNO | MB_DEFBUTTON2
  // Both message boxes took their defaults and left the dialog block and the messagebox block in
  // place.
  EXPECT_EQ(fe.RemainingBlocks(), 2u);
  fe.ShowDialog(Request("FQuitDlgProc", 200), symbols_);
  // Style 3 offers Yes, No and Cancel with Yes as the default, so IDNO can come from the script
  // alone. The expected text need only occur within the message.
  EXPECT_EQ(fe.MessageBox("Do you want to overwrite it?", "Q", 3), kIdNo);
  EXPECT_EQ(fe.RemainingBlocks(), 0u);
  std::string t = ReadFile(Transcript());
  EXPECT_NE(t.find("messagebox \"Buffer Overflow\" caption \"MS-Setup Error\" style 16\n  answer IDOK   # default"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("answer IDNO   # script line 3"), std::string::npos) << t;
}

TEST_F(ScriptFrontEndTest, AMessageBoxWithOtherTextThanExpectedEndsTheRun) {
  ScriptFrontEnd fe = Make("messagebox IDOK \"disk is full\"\n");
  // Once a messagebox block is next, a different text is an error and does not fall back to the
  // default button.
  std::string err = ExpectUnanswered([&] { fe.MessageBox("Insert disk 2", "Setup", 1); });
  EXPECT_NE(err.find("line 1"), std::string::npos) << err;
  EXPECT_NE(err.find("Insert disk 2"), std::string::npos) << err;
}

TEST_F(ScriptFrontEndTest, StopcopyMakesTheGaugeReportAQuitOnceItIsReached) {
  ScriptFrontEnd fe = Make("stopcopy 60\n");
  fe.OpenGauge("Copying", 0, 0);
  EXPECT_TRUE(fe.MoveGauge(10, "a"));
  EXPECT_TRUE(fe.MoveGauge(59, "b"));
  // 10 and 59 are below the limit of 60, and 75 is the first position past it, so the limit need
  // not be hit exactly. The quit is reported once, and 90 goes through again.
  EXPECT_FALSE(fe.MoveGauge(75, "c"));
  EXPECT_TRUE(fe.MoveGauge(90, "d"));  // used up
}

// ---- choosing the front end --------------------------------------------------------

TEST_F(ScriptFrontEndTest, SettingNamesTheScriptAndOptionallyTheTranscript) {
  std::string script = dir_.path() + "/answers.txt";
  machine::WriteHostFileAtomic(script, "dialog FQuitDlgProc 200\n  event EXIT\n");
  auto fe = MakeFrontEnd("script:" + script);
  auto* s = dynamic_cast<ScriptFrontEnd*>(fe.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->transcriptPath(), script + ".transcript");
  // The comma in this path belongs to the file name, so the setting may not be split at each
  // comma.
  std::string other = dir_.path() + "/other, with comma.log";
  // Assigning to fe destroys the first front end, and s must not be used after this point.
  fe = MakeFrontEnd("script:" + script + ",transcript=" + other);
  EXPECT_EQ(dynamic_cast<ScriptFrontEnd*>(fe.get())->transcriptPath(), other);
  EXPECT_THROW(MakeFrontEnd("script:"), std::invalid_argument);
  EXPECT_THROW(MakeFrontEnd("gui"), std::invalid_argument);
  // A script that can't be read raises runtime_error, while a malformed setting or script raises
  // invalid_argument. Neither type derives from the other, so the two checks can't stand in for
  // one another.
  EXPECT_THROW(MakeFrontEnd("script:" + dir_.path() + "/missing.txt"), std::runtime_error);
  machine::WriteHostFileAtomic(script, "dialog FQuitDlgProc 200\n");
  EXPECT_THROW(MakeFrontEnd("script:" + script), std::invalid_argument);
}

TEST(MessageBoxStyles, ButtonsAndDefaults) {
  // The low bits choose the buttons: 0x10 is an icon flag and leaves a plain OK box. 0x200 asks
  // for the third button as default, which is Ignore for style 2.
  EXPECT_EQ(MessageBoxButtons(0x10), (std::vector<int>{kIdOk}));
  EXPECT_EQ(MessageBoxButtons(2), (std::vector<int>{kIdAbort, kIdRetry, kIdIgnore}));
  EXPECT_EQ(DefaultMessageBoxAnswer(2 | 0x200), kIdIgnore);
  EXPECT_EQ(DefaultMessageBoxAnswer(5 | 0x200), kIdRetry);  // no third button: the first
  // Case and the ID prefix are optional. 0 means that the word names no button, as with the bare
  // prefix.
  EXPECT_EQ(ParseMessageBoxAnswer("retry"), kIdRetry);
  EXPECT_EQ(ParseMessageBoxAnswer("IDYES"), kIdYes);
  EXPECT_EQ(ParseMessageBoxAnswer("ID"), 0);
}

}  // namespace
}  // namespace qx7::dialogs
