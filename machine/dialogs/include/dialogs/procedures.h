// The dialog procedures of mscuistf.dll: for each procedure and dialog id, what kind of
// dialog it is, the symbols the setup sets before it (In), those it reads back (Out), the
// event words it offers, and its caption and text. The table is the library's contract with
// the setup; every procedure named here is an export of the library.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/front_end.h"

namespace qx7::dialogs {

enum class DialogKind {
  kModal,      // shown until the user answers; leaves an event word in DLGEVENT
  kModeless,   // shown, returns at once, stays on the dialog stack until popped
  kBillboard,  // shown by the copy engine while it copies
};

struct DialogTemplate {
  std::string procedure;
  std::vector<unsigned> ids;
  DialogKind kind = DialogKind::kModal;
  std::vector<std::string> in;
  std::vector<std::string> out;
  std::vector<std::string> events;   // event words, in button order
};

// Every row, one per procedure and group of ids that share symbols and events.
const std::vector<DialogTemplate>& DialogTemplates();
// The row for procedure and id, or null when the procedure has no dialog of that id.
const DialogTemplate* FindDialogTemplate(const std::string& procedure, unsigned id);
// The names of every procedure the library exports, each once.
std::vector<std::string> DialogProcedureNames();

// A text of the library's string table by id; "" when the table has none.
using StringLookup = std::function<std::string(unsigned id)>;

// A text as the library joins it: string id, then id+1 ... id+8 each after one blank, up to
// the first that is missing or empty.
std::string JoinedText(const StringLookup& strings, unsigned id);

// The dialog of template t with this procedure and id as the library hands it to the front
// end: its caption and text, symbols, events with their button labels, and the controls the
// text UI shows, every text taken from strings.
DialogRequest MakeDialogRequest(const DialogTemplate& t, const std::string& procedure, unsigned id,
                                const StringLookup& strings);

// The completion dialog's second sentence, by the value of "Error".
std::string CompletionNote(const StringLookup& strings, bool restartDue);

}  // namespace qx7::dialogs
