// The program the text UI test drives in a terminal: boots a bare machine with the dialog
// library on its medium, shows the edition page (the generic dialog) and a message box
// through the toolkit, and writes what came back to OUTFILE:
//   qx7dialogs_tui_demo DLL OUTFILE
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "dialogs/front_end.h"
#include "image/host_file.h"
#include "test_machine.h"
#include "toolkit/dialogs.h"
#include "toolkit/symbols.h"
#include "win32/runtime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qx7dialogs_tui_demo DLL OUTFILE\n";
    return 2;
  }
  qx7::testing::TempDir dir;
  qx7::testing::WriteBareImage(dir.path(), qx7::machine::MachineConfig{});
  qx7::machine::Machine::Boot(dir.path());
  qx7::machine::MakeHostDirs(dir.path() + "/drives/C/MEDIUM");
  std::filesystem::copy_file(argv[1], dir.path() + "/drives/C/MEDIUM/mscuistf.dll");
  FSetSymbolValue("STF_SRCDIR", "C:\\MEDIUM\\");
  for (const char* v : {"OFF", "ON", "OFF", "OFF"}) FAddListItem("PCheckListIn", v);
  for (const char* v : {"0", "0"}) FAddListItem("PRadioListIn", v);
  std::string out;
  try {
    qx7::dialogs::CurrentFrontEnd().SetFrameTitle("QX7 Setup");
    BOOL ok = FDoDialogExt(nullptr, "mscuistf.dll", 5800, "FProdDlgProc", "mscuistf.dll", 0, nullptr);
    char event[16] = "";
    CbGetSymbolValue("DLGEVENT", event, sizeof event);
    out += "dialog=" + std::to_string(ok) + " event=" + event;
    int answer = DoMsgBox("The disk is full. Free some space, then choose Retry.", "QX7 Setup",
                          MB_RETRYCANCEL | MB_ICONSTOP);
    out += " answer=" + std::to_string(answer);
    FKillNDialogs(-1);
  } catch (const qx7::machine::ProcessExit& e) {
    out += " exit=" + std::to_string(e.code);
  }
  qx7::dialogs::ResetFrontEnd();
  qx7::machine::Machine::Shutdown();
  std::ofstream(argv[2]) << out << "\n";
  return 0;
}
