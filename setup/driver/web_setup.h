// The Web Connection edition's own setup program: started unattended from the "www" directory
// of the install directory, and waited for through the completion file it writes in the web
// root, not through its process.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// The greatest number of polls for the completion file: the decimal value of the process's
// environment variable "QX7TIMEOUT" (as atoi: a text that is no number gives 0), or 1000000
// when it is not set or cannot be read.
long WebSetupTimeout();

// The web root's completion file, WebRoot + "\done.out".
std::string WebCompletionFile(const SetupRun& run);

// Polls for the completion file: sleeps 1 ms (until the next tick of the system timer), keeps
// the queue answered and looks for the file, at most timeout times. True when the file was seen, on whichever poll that was.
bool PollForCompletion(const std::string& completionFile, long timeout);

// Deletes a completion file left by an earlier run, writes the chosen web directories into
// "www\setup.iss" (when they cannot be written, reports 0x40000213 and starts nothing, since
// the web setup would make the directories of the old answers), starts "www\setup.exe -S"
// (logging "rc = NO_ERRORS" once it runs) and
// polls with Sleep(1) between polls (a poll a timer tick), until the completion file appears or
// WebSetupTimeout polls are made; only a wait that ended without the file reports 0x40000076.
// A program that cannot be started is reported as 0x40000088 with the system error and not
// waited for. The completion file is deleted again and the current directory restored.
// Leaves RunResult as it was.
void RunWebSetup(SetupRun& run);

}  // namespace qx7::setup
