// The product registry tree under HKEY_LOCAL_MACHINE\SOFTWARE\ZOR\QX7: where the product
// lives, which editions are installed at which level and service level, and how many
// installed editions use each component. Read near the start of a run, written at its end.
//
// Every failed registry call that is reported goes to the registry-failure dialog (unless
// silent) and to the log as message 0x40000019 (operation word, name, code in decimal).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "setup/base/install_state.h"
#include "setup/base/messages.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {


// Reads every component's reference count (and the ODBC driver-manager and documentation-
// from-medium marks of rows odbcRow and docsRow) and every installed edition's level and
// service level. Windows error code, 0 on success; a failed read is reported and returned.
int ReadInstalledProducts(SetupRun& run, int odbcRow, int docsRow);
// Reads the installed product's path into the target directory. Windows error code; 0 also
// when the product key does not exist.
int ReadInstalledPath(SetupRun& run);
// Sets each component's reference increment for this run: 1 for an additional component
// installed for the first time; for a base component, the number of editions this run
// installs for the first time that contain it. The web connection, which is never found
// installed, counts its base components once: its listing "SOFTWARE\ZOR\QX7\" + its name
// + "\Components", written with the counts, says that they were counted.
void ComputeRefCountIncrements(SetupRun& run);
// Writes the tree. A key that cannot be created stops it with that code; a value that cannot
// be written is reported and the rest is written, and the result is then the first such
// code (0: the whole tree was written).
int WriteProductRegistry(SetupRun& run);
// The registry-failure dialog (unless silent) for a failed registry call.
void ReportRegistryFailure(SetupRun& run, const std::string& key, const std::string& subkey,
                           const std::string& value, const std::string& operation, int32_t code, bool goOn);
// Logs message 0x40000019 (operation, name, code as signed decimal) through a message buffer
// of its own, so InstallState::MessageText keeps what it held.
void LogRegistryFailure(SetupRun& run, const std::string& operation, const std::string& name, int32_t code);

}  // namespace qx7::setup
