// The product's message library qx7imsg.dll, loaded on first use by the Windows search order
// (the setup's own directory on the medium first) and kept for the run.
#pragma once

#include <cstdint>

#include "setup/base/install_state.h"

namespace qx7::setup {

// QX7IGetMsg of the library: 0 when the text was produced, else the library's code; when
// the library or its entry cannot be found, the system error code of that failure.
int GetLibraryMessage(SetupRun& run, uint32_t number, char* buffer, unsigned long* length, const char* args[5]);
// Releases the library (nothing when it was never loaded).
void ReleaseMessageLibrary(SetupRun& run);

}  // namespace qx7::setup
