// The files the copy put into the install directory's BIN that belong to the system: the
// shared C runtime and, with the SNA component, the vendor's support libraries (installed
// through the version library, so that an older copy never replaces a newer one), the SNA
// device drivers (copied into the system's DRIVERS directory on Windows NT), and the ODBC
// driver (odbc_driver.h). Nothing here fails the run: every outcome is logged or reported.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// The SNA support libraries, installed in this order as shared files.
inline constexpr const char* kSnaSupportLibraries[] = {"wdntmap.dll", "wdloader.dll", "wsvcrt20.dll",
                                                       "wfc30.dll",   "wfco30.dll",   "wfcuia32.dll"};
inline constexpr const char* kSharedRuntime = "msvcrt20.dll";

// The step after the file substitutions: the C runtime into the Windows or system directory,
// the ODBC driver when its component is installed, and with the "sna" component the support
// libraries, the DRIVERS directory and (Windows NT only) the two device drivers. A Windows
// directory that cannot be had is logged as 0x4000003A and reported as 0x40000011; a device
// driver that cannot be copied is logged as 0x4000011B.
void InstallSystemFiles(SetupRun& run);

// Installs BIN\name as a shared file: asks the version library where it belongs and where
// its current copy is (windowsDirectory given as the Windows directory, the install
// directory as the application's), then InstallFileVersion. 0, or the version library's
// result bits of the failed install (already reported).
uint32_t InstallSharedFile(SetupRun& run, const std::string& name, const std::string& windowsDirectory);

// Installs BIN\name into destination unless the copy there is newer. A current copy
// elsewhere (in currentDirectory) is brought up to date first, and a newer one there ends
// the operation. A refused install is forced, each cause of a failure is logged (0x40000079
// in use, 0x40000102 disk space ...) and 0x40000011 reported; a newer copy kept is logged as
// 0x4000007B, a file installed as 0x4000007A. Temporary copies the version library leaves
// are deleted, except the one a forced install leaves beside a file in use: that one is left
// to replace the file when Windows next starts (Windows NT's list of moves at its start,
// Windows 95's WININIT.INI). 0, or the last install's result bits.
uint32_t InstallFileVersion(SetupRun& run, const std::string& name, const std::string& destination,
                            const std::string& currentDirectory, bool currentElsewhere);

}  // namespace qx7::setup
