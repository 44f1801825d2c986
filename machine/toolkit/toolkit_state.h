// The Setup Toolkit's state for the booted machine: symbols, and later the script, copy
// list, dialog stack and log. Reset at every boot, as a fresh process would find it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup_script.h"

namespace qx7::toolkit {

// Where the copy stands, for the gauge.
struct CopyProgress {
  uint64_t done;
  uint64_t total;
  const std::string& file;
};

struct ToolkitState {
  std::map<std::string, std::vector<std::string>> symbols;
  // The log file, open from FOpenLogFile to FCloseLogFile.
  void* logFile = nullptr;
  std::string logPath;
  // FSetSilent: while set, the toolkit shows no message of its own.
  bool silent = false;
  // The frame window and the program instance; the engine between FInitializeInstall and
  // TerminateInstall; the frame's bitmap and about box.
  void* frame = nullptr;
  void* instance = nullptr;
  bool engineStarted = false;
  std::string bitmapLibrary;
  unsigned bitmapId = 0;
  std::string aboutText1;
  std::string aboutText2;
  // The setup script opened by FOpenInf.
  std::optional<SetupScript> script;
  // The copy list, in the order files were added.
  struct CopyItem {
    std::string source;  // Windows path on the medium
    std::string target;  // Windows path of the installed file
    uint64_t size = 0;   // as the script gives it
  };
  std::vector<CopyItem> copyList;
  struct Billboard {
    std::string dll;
    unsigned id = 0;
    std::string procedure;
    long ticks = 0;
  };
  std::vector<Billboard> billboards;
  int gaugeX = 0;
  int gaugeY = 0;
  // Set by the dialog front end: moves the gauge as the copy proceeds and returns false when
  // the user quit; shows the billboard whose share of the copy has come.
  std::function<bool(const CopyProgress&)> copyObserver;
  std::function<void(const Billboard&)> billboardObserver;
  // The dialog stack of FDoDialogExt, bottom first, and the dialog libraries it loaded (by
  // the Windows path they were loaded from; kept loaded until the machine shuts down).
  struct DialogEntry {
    std::string library;
    std::string procedure;
    unsigned id = 0;
  };
  std::vector<DialogEntry> dialogStack;
  std::map<std::string, void*> dialogLibraries;
  // The cursor shown (a system cursor id: 32512 arrow, 32514 wait; 0 none).
  uintptr_t cursor = 32512;
};

ToolkitState& State();

// Symbol work for the toolkit's own calls, without counting them as calls of the caller.
void SetSymbol(const std::string& name, const std::string& value);
void AddListItem(const std::string& name, const std::string& value);
void RemoveSymbol(const std::string& name);
// The items of a symbol; empty for a missing one.
const std::vector<std::string>& SymbolItems(const std::string& name);
// One line of the toolkit's own into the log file when one is open (CR LF added); the
// toolkit's engine tells the log what it failed at. False when no log is open or the write
// fails.
bool WriteToLog(const std::string& line);
// "system error N (the system's text)" for a line of the toolkit's own.
std::string SystemErrorWords(uint32_t error);

}  // namespace qx7::toolkit
