// The dialog front end: what puts the dialogs of the dialog library and the toolkit's own
// message boxes, notes, gauge and billboards before the user. One front end serves the whole
// process (the toolkit and mscuistf.dll share it through libqx7dialogs). Two exist:
//
//   tui                  the text UI in the terminal (newt)
//   script:FILE[,transcript=FILE]
//                        answers dialogs from a script file and writes a transcript of
//                        every dialog shown (docs/dialogs.md gives both formats)
//
// The one in force comes from the host environment variable QX7_DIALOGS when it is first
// needed, or from SetFrontEnd. It is dropped when the machine shuts down (the text UI then
// gives the terminal back). Everything runs on the program's one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qx7::dialogs {

// Exit codes of a run that the front end ends itself (through ExitProcess).
constexpr unsigned kExitUnansweredDialog = 70;  // the script does not answer a dialog
constexpr unsigned kExitBadFrontEnd = 71;       // bad QX7_DIALOGS, unreadable or bad script
constexpr unsigned kExitNoTerminal = 72;        // the text UI has no terminal to run in

// Message box results and styles (the values are those of Windows).
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr unsigned kMbTypeMask = 0x0000000F;
constexpr unsigned kMbIconMask = 0x000000F0;
constexpr unsigned kMbDefaultMask = 0x00000F00;

// The buttons of a message box style, in the order they are shown, and the one a default
// answer takes (MB_DEFBUTTON1..3).
std::vector<int> MessageBoxButtons(unsigned style);
int DefaultMessageBoxAnswer(unsigned style);
// "IDOK", "IDCANCEL" ... ("ID?" for anything else); ParseMessageBoxAnswer takes those names
// and the short forms "OK", "CANCEL" ... (case-insensitive), 0 when it is neither.
const char* MessageBoxAnswerName(int answer);
int ParseMessageBoxAnswer(const std::string& name);

// The toolkit symbols a dialog is shown with and writes back. A plain value is a list of
// one item, as in the toolkit.
class SymbolStore {
 public:
  virtual ~SymbolStore() = default;
  virtual bool Exists(const std::string& name) const = 0;
  // The items of name; empty for a missing symbol.
  virtual std::vector<std::string> Items(const std::string& name) const = 0;
  // Gives name exactly these items (creating it).
  virtual void Assign(const std::string& name, std::vector<std::string> items) = 0;
  virtual void Remove(const std::string& name) = 0;
};

// One item of a toolkit symbol: item n (from 1) of its list, or with n = 0 its value (the
// first item).
struct SymbolItem {
  std::string symbol;
  int item = 0;
};

// A control of a dialog bound to toolkit symbols, for front ends that let the user see and
// change it (the text UI); the script front end sets symbols itself. Texts (captions,
// labels) come resolved from the library's string table.
struct DialogControl {
  enum class Kind {
    kRadio,   // symbol (item) holds the chosen option's value: values[i], or "1".."n"
    kChecks,  // symbol is a list of "ON" / "OFF" items, one check box per row
    kEntry,   // symbol (item) holds a text the user may edit
    kText,    // shows symbol: its value, or its items one per line (scrolls when long)
    kFigure,  // caption and a size text (symbol item) with the unit
    kTopics,  // a list of topics (symbol items) with the description of the current one
  };
  Kind kind = Kind::kRadio;
  std::string symbol;
  std::vector<std::string> labels;  // the options, boxes or rows; kEntry: labels[0] is its label
  std::string labelSymbol;          // kChecks: a list symbol whose items label the boxes
  std::string readOnlySymbol;       // kEntry: read-only while this symbol is "TRUE"
  int item = 0;                     // kRadio, kEntry, kText, kFigure: the item of symbol (0: value)
  std::string caption;              // shown before the control (question, heading, figure name)
  SymbolItem captionFrom;           // the caption is this item; the control is left out when it is ""
  std::vector<SymbolItem> optionLabels;  // kRadio: options labelled by these symbols
  std::vector<std::string> values;  // kRadio: what each option writes (default "1".."n")
  std::vector<SymbolItem> sizes;    // kChecks, kRadio: the size text of each row or option
  std::string unit;                 // after a size ("MB")
  std::string greyedSymbol;         // kChecks: a list of row numbers that cannot be changed
  std::string greyedMark;           // kChecks: shown after a greyed row
  std::string descriptionSymbol;    // kChecks, kTopics: item n describes row n (shown for the current row)
  std::string startSymbol;          // kTopics: starts at the row (from 1) this symbol names
  std::string currentSymbol;        // kChecks, kTopics: gets the current row's number ...
  std::string currentEvent;         // ... when the dialog ends with this event
  int rows = 0;                     // kChecks: at most this many rows (0: every item)
  // kChecks: the size of row `row` (from 0) is the sum of the sizes in list `sizes` of the
  // first `count` items of list `checks` that are "ON", when `checks` has items (the custom
  // page's tools and languages rows follow their sub-dialogs so).
  struct CheckedSum {
    int row = 0;
    std::string checks, sizes;
    int count = 0;
  };
  std::vector<CheckedSum> checkedSums;
  std::vector<SymbolItem> altLabelIf;   // kChecks: row i is labelled altLabels[i] instead ...
  std::vector<std::string> altLabels;   // ... while altLabelIf[i] reads "1" (an empty symbol: never)
  std::vector<int> fixedRows;       // kChecks: rows (from 1) that cannot be changed ...
  std::string fixedIf;              // ... while this symbol's value ...
  std::string fixedIfValue;         // ... is this text
  std::string showIf;               // shown only while this symbol's value ...
  std::string showIfValue;          // ... is this text
  int totalOf = -1;                 // kFigure: the sum of the sizes of the checked rows of check
                                    // list control totalOf, kept up to date as boxes change
  std::vector<std::string> valueWords;  // kText over a flag: value valueWords[i] shows valueTexts[i];
  std::vector<std::string> valueTexts;  // any other value the last text (when there is one more)
};

// One dialog as the library hands it to the front end.
struct DialogRequest {
  std::string procedure;                 // "FProdDlgProc"
  unsigned id = 0;                       // 5800
  std::string title;                     // its caption
  std::string text;                      // what it says, may be empty
  std::vector<std::string> inSymbols;    // the symbols it is shown with
  std::vector<std::string> outSymbols;   // the symbols the setup reads back
  std::vector<std::string> events;       // the event words it offers, in button order
  std::vector<std::string> eventLabels;  // the buttons' labels, '&' before the hot key (may be empty)
  std::string forwardLabelSymbol;        // the Continue button's label is this symbol's value when set
  std::string keysHint;                  // how to move about the dialog (the text UI's help line)
  std::vector<DialogControl> controls;   // what the user sees and may change
  bool screen = false;                   // the text and controls are the whole screen; without
                                         // one the text UI also lists the symbols
  bool continued = false;                // it is on top of the stack already
  bool cancelKeepsSymbols = false;       // Cancel writes nothing back (a sub-dialog's list)
  bool wide = false;                     // as wide as the screen allows (a text of long lines)
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The frame behind every dialog; title is the frame window's text.
  virtual void SetFrameTitle(const std::string& title) = 0;

  // Shows a modal dialog until the user answers; the answer is applied to symbols and its
  // event word returned (the library writes it into DLGEVENT). The dialog stays on the
  // stack until PopDialog.
  virtual std::string ShowDialog(const DialogRequest& request, SymbolStore& symbols) = 0;
  // Shows a modeless note; it stays on the stack until PopDialog.
  virtual void ShowModeless(const DialogRequest& request, SymbolStore& symbols) = 0;
  // The dialog on top of the stack vanishes (the one shown last and not popped yet).
  virtual void PopDialog() = 0;

  // A message box; returns the button chosen (kIdOk ...).
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;

  // The copy gauge: opened at the position ProSetPos gave (0,0 centres it), moved to a
  // percentage while the copy runs, closed at its end. MoveGauge returns false when the
  // user asked to stop.
  virtual void OpenGauge(const std::string& title, int x, int y) = 0;
  virtual bool MoveGauge(int percent, const std::string& file) = 0;
  virtual void CloseGauge() = 0;
  // A billboard replaces the one shown before; EndBillboards removes the last.
  virtual void ShowBillboard(const DialogRequest& request) = 0;
  virtual void EndBillboards() = 0;

  // The wait cursor: while busy, the text UI shows a busy note.
  virtual void SetBusy(bool busy) = 0;

  // A bitmap was painted into the frame at start (the setup's splash): the text UI shows a
  // screen of its own for it until the next dialog, box, gauge or billboard.
  virtual void ShowSplash(const std::string& title) { (void)title; }
};

// The front end in force, made from QX7_DIALOGS on first use ("tui" when it is not set).
// A bad setting ends the process (kExitBadFrontEnd) with the reason on stderr.
FrontEnd& CurrentFrontEnd();
// The front end in force, or null when none has been made yet (nothing was shown).
FrontEnd* ActiveFrontEnd();
// Replaces the front end in force (tests, or a host entry that chose one).
void SetFrontEnd(std::unique_ptr<FrontEnd> frontEnd);
// Drops the front end in force; the next CurrentFrontEnd() makes a new one.
void ResetFrontEnd();
// Makes a front end from a setting as QX7_DIALOGS takes it. Throws std::invalid_argument
// with the reason for a bad setting, std::runtime_error for a script that cannot be read.
std::unique_ptr<FrontEnd> MakeFrontEnd(const std::string& setting);

// For a run whose dialogs go to the text UI in this terminal: from now until the process
// ends, the terminal echoes nothing typed, also while no text UI runs (before the first
// screen, after the last). When the process ends (at exit or on a fatal signal), what was
// typed and not read is dropped and the terminal's settings come back. Does nothing when
// standard input is not a terminal.
void HoldTerminal();

}  // namespace qx7::dialogs
