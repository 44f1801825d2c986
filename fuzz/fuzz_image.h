// A machine image for the fuzz targets that read through the machine (the response file,
// the setup script via the toolkit, the REGEDIT4 importer): made once per process in a
// temporary folder with the built medium in D:, booted, with the current directory on the
// medium so the message library is found. Removed when the process ends.
#pragma once

#include <string>

namespace qx7::fuzz {

// Boots the image on first use; later calls return at once.
void BootFuzzImage();
// Shuts the image down and boots a fresh one in its place, for a target whose inputs leave
// the machine larger each time (every key an import makes stays in the registry).
void RenewFuzzImage();
// The host path of a file of drive C: ("WORK/input.rsp").
std::string HostC(const std::string& relative);
// Writes a file of drive C: whole.
void PutFile(const std::string& relative, const std::string& bytes);

}  // namespace qx7::fuzz
