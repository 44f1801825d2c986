// The product's system configuration file QX7SYSTM in the install directory. Its content
// follows the highest class of edition on the machine (server, single-user, client); the
// product ships one ready-made file a class in CFG\, and the one of the class this run
// brings is copied over QX7SYSTM only when that class ranks above every class already
// installed. It also tells the later instance migration whether an engine edition
// (server, single-user, multi-user gateway) is being added.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// Class ranks: 1 server, 2 single-user, 3 client, 4 no classified edition installed; 0 for a
// choice without a classified edition (only the Web Connection).
int InstalledEditionRank(const SetupRun& run);
int ChosenEditionRank(const SetupRun& run);

// Copies CFG\ + the chosen class's file over InstallDirectory + "QX7SYSTM" when the run
// raises the class and sets ConfigurationReplaced (a choice of no class copies nothing); then sets EngineEditionAdded. 0; 150 after
// error box 0x40000014 when the file to copy is missing; the system error after error box
// 0x40000042 when the copy fails (the flags then stay clear).
int ReplaceSystemConfiguration(SetupRun& run);

}  // namespace qx7::setup
