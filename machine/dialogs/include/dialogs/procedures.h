// The dialog procedures of mscuistf.dll: for each procedure and dialog id, what kind of
// dialog it is, the symbols the setup sets before it (In), those it reads back (Out), the
// event words it offers, and its caption and text. The table is the library's contract with
// the setup; every procedure named here is an export of the library.
#pragma once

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
  std::vector<DialogControl> controls;
};

// Every row, one per procedure and group of ids that share symbols and events.
const std::vector<DialogTemplate>& DialogTemplates();
// The row for procedure and id, or null when the procedure has no dialog of that id.
const DialogTemplate* FindDialogTemplate(const std::string& procedure, unsigned id);
// The names of every procedure the library exports, each once.
std::vector<std::string> DialogProcedureNames();

// The caption and text of dialog id (of procedure, for the billboards that share an id).
struct DialogTexts {
  std::string title;
  std::string text;
};
DialogTexts DialogTextsFor(const std::string& procedure, unsigned id);

}  // namespace qx7::dialogs
