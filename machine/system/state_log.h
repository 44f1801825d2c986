// The record a system program keeps in the image (IMAGE/state/NAME.log, one line per event),
// shown by `qx7machine info`. The system programs never draw on the terminal the setup uses;
// this is how a run tells what they were asked to do.
#pragma once

#include <string>

namespace qx7::machine {

// Appends line to IMAGE/state/<name>.log of the booted machine. Throws MachineError when the
// file cannot be written.
void AppendStateLog(const std::string& name, const std::string& line);

}  // namespace qx7::machine
