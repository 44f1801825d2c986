// The product's entries in the Windows shell, written at the end of a run just before the
// product registry tree: App Paths for QX7CMD.EXE, QX7DD.EXE and QX7JOBS.EXE (the shell finds
// them by name), the uninstall entry of the control panel's software list, and, with the
// integrated SNA support component, the SNA settings under SOFTWARE\WALLDATA (restored from a
// file the component ships in the install directory's INSTALL folder, then three values).
//
// Failures are reported (the registry-failure dialog unless silent, always with Continue
// "TRUE") and logged as message 0x40000019; what was written before a failure stays.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// The uninstall entry's DisplayName: string 14 of the dialog library, this text when the
// library cannot give it.
constexpr unsigned kUninstallDisplayNameId = 14;
constexpr const char* kUninstallDisplayName = "QX7 Version 2.1";

// Writes the App Paths, the uninstall entry and the SNA settings from InstallDirectory
// (ending with a backslash), InstallMask and Silent. 0; 850 when a value failed; the code of
// the first key that could not be created or opened (nothing after it is written); or the
// result of RestoreSnaRegistry when that failed.
int RegisterShellEntries(SetupRun& run);
// Replaces the contents of HKLM\SOFTWARE\WALLDATA by the shipped settings: on Windows NT by
// restoring the key file INSTALL\wallnt (needs SeRestorePrivilege: 101 token not opened, 102
// privilege unknown, else the adjustment's last error, a registry code or the restore's
// result); on Windows 95 by importing INSTALL\wall95 with the image's regedit -s (the system
// error when it cannot be started or waited for, or its non-zero exit code). 0 on success.
int RestoreSnaRegistry(SetupRun& run);
// The command line that imports the Windows 95 SNA settings for install directory dir
// (ending with a backslash): regedit.exe -s and the file, quoted when its path holds a blank.
std::string SnaImportCommandLine(const std::string& dir);

}  // namespace qx7::setup
