// Fresh machine images: what a newly installed Windows NT 3.50, 3.51, 4.0 or Windows 95
// holds where a setup looks (docs/machine-image.md lists every folder, file and key).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/machine_config.h"

namespace qx7::machine {

// What the image is made of. The defaults give the image `qx7machine create DIR` makes:
// Windows NT 4.0, an administrator "Administrator", code page 1252, 800x600, one fixed
// drive C: without a capacity limit, the real clock.
struct CreateOptions {
  OsVersion os = OsVersion::kNt40;
  std::string userName = "Administrator";
  bool administrator = true;
  // Empty: DefaultPrivileges(administrator).
  std::vector<std::string> privileges;
  std::string computerName = "QX7TEST";
  unsigned codePage = 1252;
  unsigned screenWidth = 800;
  unsigned screenHeight = 600;
  // Capacity of the system drive C: in MB; 0 is no limit but the host's free space.
  uint64_t systemDriveMb = 0;
  // When set, drive D: is a read-only CD-ROM over this host folder (the installation medium).
  std::string mediumHostDir;
  // More drives, or ones that replace C: or D:. A drive without a host folder gets its own
  // folder drives/X in the image; for a CD-ROM drive that folder is not made, so the drive
  // has no disc in it (ERROR_NOT_READY) until someone makes it. Relative host folders are
  // taken relative to the current directory.
  std::vector<DriveConfig> drives;
  bool fastClock = false;
  std::string clockStart;  // empty: machine.ini's default start of the fast clock
  uint32_t timerResolutionMs = kDefaultTimerResolutionMs;  // 1 to kMaxTimerResolutionMs
  // Where notepad.exe and regedit.exe come from; empty: the folder "system" beside the
  // running executable.
  std::string systemProgramsDir;
};

// What CreateImage made: the machine.ini it wrote and one line per remark the caller may
// want to show (a system program that was not found and left out ...).
struct CreateReport {
  MachineConfig config;
  std::vector<std::string> notes;
};

// Makes a fresh image in hostDir, which must not exist or be an empty folder: the drive
// folders, the Windows tree, the boot files of Windows 95, the system programs, the three
// hives with the keys of a fresh installation, the short-name table and, last, machine.ini
// (so a creation cut short never looks like a whole image). Boots the image from its config
// in memory while it makes it and shuts it down again, so no machine may be booted in this
// process when it is called. Throws MachineError naming the path on any failure (a non-empty
// folder, a host folder of a drive that does not exist, a hive that cannot be written ...),
// and then leaves hostDir empty.
CreateReport CreateImage(const std::string& hostDir, const CreateOptions& options);

// The machine.ini CreateImage writes for these options (drive host folders as they will be
// written). Throws MachineError on a bad option (two drives with one letter, a missing host
// folder).
MachineConfig ImageConfig(const CreateOptions& options);

// Windows directory of a fresh image of os ("C:\WINNT" or "C:\WINDOWS") and its system
// directory ("C:\WINNT\system32" or "C:\WINDOWS\SYSTEM").
std::string FreshWindowsDirectory(OsVersion os);
std::string FreshSystemDirectory(OsVersion os);

// Names of the services under SYSTEM\CurrentControlSet\Services in a fresh image of os, so
// tools can tell those a setup added.
std::vector<std::string> FreshServiceNames(OsVersion os);

}  // namespace qx7::machine
