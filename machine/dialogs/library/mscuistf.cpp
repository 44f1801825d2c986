// mscuistf.dll, the custom dialog library of the setup. Every dialog procedure is an export
// of the signature in dialogs/dialog_call.h. A procedure looks its dialog up in the template
// table, hands it to the front end in force with the toolkit's symbols, and writes the
// event word into "DLGEVENT". Every text it shows comes from its own string table.
#include <string>
#include <vector>

#include "dialogs/dialog_call.h"
#include "dialogs/front_end.h"
#include "dialogs/procedures.h"
#include "win32/ui.h"
#include "toolkit_state.h"
#include "win32/string_table.h"

#define QX7_EXPORT extern "C" __attribute__((visibility("default")))

namespace qx7::dialogs {

namespace {

// The toolkit's symbols as the front end sees them. The library works on the toolkit's
// state directly, so its reads and writes do not count as calls of the setup.
class ToolkitSymbols : public SymbolStore {
 public:
  bool Exists(const std::string& name) const override {
    return toolkit::State().symbols.count(name) != 0;
  }
  std::vector<std::string> Items(const std::string& name) const override { return toolkit::SymbolItems(name); }
  void Assign(const std::string& name, std::vector<std::string> items) override {
    toolkit::State().symbols[name] = std::move(items);
  }
  void Remove(const std::string& name) override { toolkit::RemoveSymbol(name); }
};

// A text of the library's own string table.
std::string OwnString(unsigned id) {
  for (const Qx7StringResource* e = QX7_STRING_TABLE; e->text; ++e)
    if (e->id == id) return e->text;
  return {};
}

BOOL RunProcedure(const char* procedure, const Qx7DialogCall* call) {
  if (!call || call->size < sizeof(Qx7DialogCall)) return FALSE;
  const DialogTemplate* t = FindDialogTemplate(procedure, call->id);
  if (!t) return FALSE;
  DialogRequest request = MakeDialogRequest(*t, procedure, call->id, OwnString);
  request.continued = call->continued != FALSE;
  ToolkitSymbols symbols;
  // The completion dialog says whether a restart is still due.
  if (request.procedure == "FInfo0DlgProc" && request.id == 700) {
    std::vector<std::string> error = symbols.Items("Error");
    request.text += " " + CompletionNote(OwnString, !error.empty() && error[0] == "TRUE");
  }
  FrontEnd& frontEnd = CurrentFrontEnd();
  switch (t->kind) {
    case DialogKind::kModal: {
      // The edition page reports a changed choice: PChangeCheck is "Y" once the boxes
      // differ from those it was shown with (it stays until the setup removes it).
      bool editions = request.procedure == "FProdDlgProc";
      std::vector<std::string> before = editions ? symbols.Items("PCheckListIn") : std::vector<std::string>{};
      std::string event = frontEnd.ShowDialog(request, symbols);
      if (editions && symbols.Items("PCheckListIn") != before) symbols.Assign("PChangeCheck", {"Y"});
      symbols.Assign("DLGEVENT", {event});
      break;
    }
    case DialogKind::kModeless:
      frontEnd.ShowModeless(request, symbols);
      symbols.Assign("DLGEVENT", {""});
      break;
    case DialogKind::kBillboard:
      frontEnd.ShowBillboard(request);
      symbols.Assign("DLGEVENT", {""});
      break;
  }
  return TRUE;
}

}  // namespace

}  // namespace qx7::dialogs

#define QX7_PROCEDURE(name) \
  QX7_EXPORT BOOL WINAPI name(const Qx7DialogCall* call) { return qx7::dialogs::RunProcedure(#name, call); }

QX7_PROCEDURE(FInfoDlgProc)
QX7_PROCEDURE(FProdDlgProc)
QX7_PROCEDURE(FInstTypeDlgProc)
QX7_PROCEDURE(FFullInstDlgProc)
QX7_PROCEDURE(FCustInstDlgProc)
QX7_PROCEDURE(FConfirmDlgProc)
QX7_PROCEDURE(FToolkitDlgProc)
QX7_PROCEDURE(FLangDlgProc)
QX7_PROCEDURE(FSummaryDlgProc)
QX7_PROCEDURE(FWWWInstDlgProc)
QX7_PROCEDURE(FInfo0DlgProc)
QX7_PROCEDURE(FQuitDlgProc)
QX7_PROCEDURE(FRegInfo0DlgProc)
QX7_PROCEDURE(FHelpDescDlgProc)
QX7_PROCEDURE(FHelpButtDlgProc)
QX7_PROCEDURE(FModelessDlgProc)
QX7_PROCEDURE(FBill1DlgProc)
QX7_PROCEDURE(FBill2DlgProc)
QX7_PROCEDURE(FBill3DlgProc)
QX7_PROCEDURE(FBill4DlgProc)
QX7_PROCEDURE(FBill5DlgProc)
QX7_PROCEDURE(FBill6DlgProc)
QX7_PROCEDURE(FBill7DlgProc)
QX7_PROCEDURE(FBill8DlgProc)

// The library's bitmaps: 77 the frame's background, 80 the splash the setup paints at start.
QX7_EXPORT const Qx7BitmapResource QX7_BITMAP_TABLE[] = {
    {77, nullptr, 640, 480},
    {80, nullptr, 400, 300},
    {0, nullptr, 0, 0},
};
