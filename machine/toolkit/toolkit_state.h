// The Setup Toolkit's state for the booted machine: symbols, and later the script, copy
// list, dialog stack and log. Reset at every boot, as a fresh process would find it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qx7::toolkit {

struct ToolkitState {
  std::map<std::string, std::vector<std::string>> symbols;
  // The log file, open from FOpenLogFile to FCloseLogFile.
  void* logFile = nullptr;
  std::string logPath;
  // FSetSilent: while set, the toolkit shows no message of its own.
  bool silent = false;
};

ToolkitState& State();

}  // namespace qx7::toolkit
