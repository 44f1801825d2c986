// The text UI front end: the dialogs in the terminal, drawn with newt. The frame is the root
// line with the setup's title; every dialog, note, gauge and billboard is a window of newt's
// window stack. A dialog the library has no screen for is shown by the generic dialog: its
// text, the symbols it was shown with (values and list items) and one button per event
// (hot keys shown on the help line; Tab and arrows move, Enter activates, F1 is Help, Esc is
// Cancel). A terminal smaller than 80x24 shows a request to enlarge it instead of a dialog.
#pragma once

#include <memory>
#include <stdexcept>

#include "dialogs/front_end.h"

namespace qx7::dialogs {

// Thrown when standard input or output is not a terminal.
struct NoTerminalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Starts newt (once per process at a time); the terminal is given back when the front end
// is destroyed, at exit and on a fatal signal. The text UI is a library of its own
// (libqx7tui.so beside libqx7dialogs.so, the one that links newt), loaded the first time a
// process asks for it: a run whose dialogs go to a script, or that shows none, maps none of
// the terminal libraries. Throws std::runtime_error when the library cannot be loaded.
std::unique_ptr<FrontEnd> MakeTextUi();

// The entry points of libqx7tui.so (tui_front_end.cpp), found by name when it is loaded.
extern "C" {
// MakeTextUi's work: a new front end, or a throw as MakeTextUi documents.
FrontEnd* Qx7TuiMakeTextUi();
// HoldTerminal's work (dialogs/front_end.h).
void Qx7TuiHoldTerminal();
}

}  // namespace qx7::dialogs
