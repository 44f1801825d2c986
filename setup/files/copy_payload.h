// The copy of the chosen components' files from the medium into the install directory,
// with the gauge, the wait dialog and the billboards; the survival of the user's client
// configuration qx7cli.ini; and the edition- and system-specific file replacements.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// The eight copy billboards (HXGT Single-User edition only).
void AddCopyBillboards(SetupRun& run);
// Copies what the last measurement left in the copy list. 0; failures end the run.
int CopyPayload(SetupRun& run);
// The gateway engine files, the Windows 95 variants and the Java sample names. 0, or the
// system error code of a failed copy (after its messages). A Java sample that cannot be
// renamed keeps its old name alone, and 0x40000212 logs why.
int ApplyFileSubstitutions(SetupRun& run);

}  // namespace qx7::setup
