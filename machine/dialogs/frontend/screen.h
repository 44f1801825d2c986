// What a dialog's screen shows and writes back, apart from drawing it: the text UI reads the
// controls of a request from the toolkit symbols into states, lets the user change the
// states, settles them (greyed rows stay as shown, totals follow the checked rows) and
// writes them back into the symbols in the forms the setup reads.
#pragma once

#include <string>
#include <vector>

#include "dialogs/front_end.h"

namespace qx7::dialogs {

// A control as the screen shows it.
struct ControlState {
  DialogControl control;
  bool shown = true;                      // false: left out (showIf, an empty caption item)
  std::string caption;                    // the question, heading, label or figure name
  std::vector<std::string> labels;        // rows, options or topics
  std::vector<std::string> sizes;         // the size text of each row or option ("" for none)
  std::vector<bool> greyed;               // rows that cannot be changed
  std::vector<std::string> descriptions;  // the description of each row or topic
  std::vector<std::string> values;        // checks: "ON"/"OFF" per row; others: values[0]
  int current = 0;                        // checks, topics: the current row (from 0)
  bool existed = false;                   // the symbol existed when the dialog was shown
  bool readOnly = false;
};

// Reads every control of request from symbols.
std::vector<ControlState> ReadControls(const DialogRequest& request, const SymbolStore& symbols);

// After the user changed states: greyed rows get back their values as shown, and figures
// that follow a check list are computed again (the sum of the sizes of its checked rows).
void SettleControls(std::vector<ControlState>& states, const std::vector<ControlState>& shown);

// Writes back what the dialog leaves: a control whose symbol existed, or that the user
// changed (list items beyond the rows shown are kept); a read-only entry writes nothing;
// a check list's current row goes into its currentSymbol when the dialog ended with its
// currentEvent.
void WriteControls(const std::vector<ControlState>& shown, const std::vector<ControlState>& states,
                   const std::string& event, SymbolStore& symbols);

// The line of row i of a check list or option i of a radio choice: its label, the greyed
// mark, and its size with the unit at the right end, width characters at most.
std::string RowText(const ControlState& state, size_t i, size_t width);

// The text of a kText or kFigure control (a list's items one per line).
std::string ControlText(const ControlState& state);

// The dialog's text; a dialog without a screen of its own (and without controls) also shows
// its symbols (values and list
// items, "(not set)"), Out symbols that are not In marked "(read back)".
std::string DialogBody(const DialogRequest& request, const SymbolStore& symbols);

// The labels of the dialog's buttons, one per event, '&' before the hot key: the label the
// request gives, else that of the event word; the forward label symbol renames Continue.
// Every button gets a hot key no other button of the dialog has, where its label allows.
std::vector<std::string> ButtonLabels(const DialogRequest& request, const SymbolStore& symbols);

// A size in megabytes as the setup writes them ("%3.1f").
std::string FormatSize(double megabytes);

}  // namespace qx7::dialogs
