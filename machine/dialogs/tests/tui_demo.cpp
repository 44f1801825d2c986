// The program the text UI test drives in a terminal: boots a bare machine with the dialog
// library on its medium, shows a page through the toolkit (the edition page, or with
// "directory" the target directory page, with "restart" the restart dialog, with "custom"
// the custom page with its path read-only, with "notools" the administration tools of a
// page that built no tools list, with "languages" the languages dialog, with "summary" a
// summary longer than its window, with "message" a message box of the catalogue's kind)
// and then a message box, and writes what came back to OUTFILE. A run the front end ends
// exits with its code, as a program of the machine does:
//   qx7dialogs_tui_demo DLL OUTFILE [directory|restart|custom|notools|languages|summary|message]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "image/host_file.h"
#include "test_machine.h"
#include "toolkit/dialogs.h"
#include "toolkit/symbols.h"
#include "win32/kernel/runtime.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: qx7dialogs_tui_demo DLL OUTFILE [directory|restart|custom|notools|languages|summary|message]\n";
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
  int exitCode = 0;
  try {
    qx7::dialogs::CurrentFrontEnd().SetFrameTitle("QX7 Setup");
    bool directory = argc == 4 && std::string(argv[3]) == "directory";
    bool restart = argc == 4 && std::string(argv[3]) == "restart";
    bool custom = argc == 4 && std::string(argv[3]) == "custom";
    bool notools = argc == 4 && std::string(argv[3]) == "notools";
    bool languages = argc == 4 && std::string(argv[3]) == "languages";
    bool summary = argc == 4 && std::string(argv[3]) == "summary";
    bool message = argc == 4 && std::string(argv[3]) == "message";
    if (languages) {
      for (const char* v : {"ON", "ON", "ON", "ON"}) FAddListItem("SCheckListIn", v);
      for (const char* v : {"0.5", "0.4", "0.6", "0.6"}) FAddListItem("SStatusListIn", v);
    }
    if (summary)
      for (int i = 1; i <= 40; ++i) FAddListItem("STextListIn", ("   summary line " + std::to_string(i)).c_str());
    // The message library ends its texts with CR LF.
    if (message) DoMsgBox("QX70054I The edition QX7 Server cannot be installed on Windows 95.\r\n", "QX7 Setup", MB_OK);
    if (notools)
      for (const char* v : {"1", "1", "1"}) FAddListItem("AStatusListIn", v);
    if (restart) FSetSymbolValue("IRadioDefault", "1");
    if (directory) {
      FSetSymbolValue("FDefaultPath", "C:\\QX7\\");
      FSetSymbolValue("EditReadOnly", "FALSE");
      FSetSymbolValue("Next", "Install");
      for (const char* v : {"12.5", ""}) FAddListItem("FSpaceListIn", v);
      for (const char* v : {"Setup installs QX7 in the directory below.", "Type another one if you like."})
        FAddListItem("FTextListIn", v);
    }
    if (custom) {
      // A Server edition on a hard disk source: samples, data sources and SNA greyed.
      for (const char* v : {"ON", "ON", "ON", "ON", "OFF", "OFF", "OFF", "ON"}) FAddListItem("CCheckListIn", v);
      for (const char* v : {"47.5", "17.0", "1.5", "0", "0", "0"}) FAddListItem("CStatusListIn", v);
      for (const char* v : {"5", "6", "7", "1"}) FAddListItem("COptionsGreyed", v);
      for (const char* v : {"Base components", "Administration tools", "Online books", "ODBC driver",
                            "Sample programs", "Data sources setup tool", "SNA support",
                            "Language conversion support"})
        FAddListItem("CTitleListIn", v);
      for (const char* v : {"", "", "", "Install the ODBC driver manager?", "", "", "", ""})
        FAddListItem("CRadio1ListIn", v);
      FSetSymbolValue("CStatusAdminItem", "2.5");
      FSetSymbolValue("CStatusLangItem", "2.0");
      FSetSymbolValue("CTotalSpaceIn", "70.5");
      FSetSymbolValue("CAvailSpaceIn", "512.0");
      FSetSymbolValue("EditReadOnly", "TRUE");
      FSetSymbolValue("CDefaultPath", "C:\\QX7");
      FSetSymbolValue("CDocsRadioIn", "1");
      FSetSymbolValue("CODBCRadioIn", "0");
      FSetSymbolValue("RadioYes", "Yes");
      FSetSymbolValue("RadioNo", "No");
    }
    BOOL ok = directory ? FDoDialogExt(nullptr, "mscuistf.dll", 6600, "FFullInstDlgProc", "mscuistf.dll", 0, nullptr)
              : restart ? FDoDialogExt(nullptr, "mscuistf.dll", 6700, "FInstTypeDlgProc", "mscuistf.dll", 0, nullptr)
              : custom  ? FDoDialogExt(nullptr, "mscuistf.dll", 6900, "FCustInstDlgProc", "mscuistf.dll", 0, nullptr)
              : notools ? FDoDialogExt(nullptr, "mscuistf.dll", 5100, "FToolkitDlgProc", "mscuistf.dll", 0, nullptr)
              : languages ? FDoDialogExt(nullptr, "mscuistf.dll", 4900, "FLangDlgProc", "mscuistf.dll", 0, nullptr)
              : summary ? FDoDialogExt(nullptr, "mscuistf.dll", 4700, "FSummaryDlgProc", "mscuistf.dll", 0, nullptr)
                        : FDoDialogExt(nullptr, "mscuistf.dll", 5800, "FProdDlgProc", "mscuistf.dll", 0, nullptr);
    char event[16] = "";
    CbGetSymbolValue("DLGEVENT", event, sizeof event);
    out += "dialog=" + std::to_string(ok) + " event=" + event + " checks=";
    for (USHORT i = 1; i <= UsGetListLength("PCheckListIn"); ++i) {
      char item[8] = "";
      CbGetListItem("PCheckListIn", i, item, sizeof item);
      out += std::string(i > 1 ? "," : "") + item;
    }
    char change[8] = "";
    CbGetSymbolValue("PChangeCheck", change, sizeof change);
    out += std::string(" change=") + change;
    if (restart) {
      char radio[8] = "";
      CbGetSymbolValue("IRadioDefault", radio, sizeof radio);
      out += std::string(" radio=") + radio;
    }
    if (directory) {
      char path[64] = "";
      CbGetSymbolValue("FDefaultPath", path, sizeof path);
      out += std::string(" path=") + path;
    }
    if (custom || languages) {
      std::vector<const char*> names = {"CCheckListIn", "CDescription", "CODBCRadioIn", "CDefaultPath"};
      if (languages) names = {"SCheckListIn"};
      for (const char* name : names) {
        out += std::string(" ") + name + "=";
        for (USHORT i = 1; i <= UsGetListLength(name); ++i) {
          char item[64] = "";
          CbGetListItem(name, i, item, sizeof item);
          out += std::string(i > 1 ? "," : "") + item;
        }
      }
    }
    int answer = DoMsgBox("The disk is full. Free some space, then choose Retry.", "QX7 Setup",
                          MB_RETRYCANCEL | MB_ICONSTOP);
    out += " answer=" + std::to_string(answer);
    FKillNDialogs(-1);
  } catch (const qx7::machine::ProcessExit& e) {
    out += " exit=" + std::to_string(e.code);
    exitCode = static_cast<int>(e.code);
  }
  qx7::dialogs::ResetFrontEnd();
  qx7::machine::Machine::Shutdown();
  std::ofstream(argv[2]) << out << "\n";
  return exitCode;
}
