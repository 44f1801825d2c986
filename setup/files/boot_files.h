// The Windows 95 boot files: the product's environment as SET lines in AUTOEXEC.BAT, and a
// command interpreter environment of 32768 bytes on CONFIG.SYS's SHELL line. EditBootFiles
// runs once, after the copy and the shortcuts, with the install directory in its short form
// and without a trailing backslash; it also sets the variables in the running process, so
// the later steps of the run see them without a restart.
//
// Every rewrite writes the whole new file under the ".tmp" name first and only then puts it
// in place of the old one: by a replacing rename where the system has one (MoveFileExA on
// Windows NT), so the boot file is at every moment the old or the new one; on Windows 95,
// which lacks it, by deleting the old file and renaming the new one, the ".qx7" backup taken
// before the first change standing in for the moment between the two. A rewrite that cannot
// write its ".tmp" file whole leaves the boot file as it was.
//
// Lines are read whole, however long (the 255-character pieces of the file's reader are
// joined again), so a long PATH line is neither cut nor split in two; every line written
// ends with a line feed, so a line appended after a last line without one starts a line of
// its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// The row of the environment table whose directory moves to the CD when the books stay there.
constexpr size_t kBookshelfRow = 6;

struct BootFileNames {
  std::string autoexec;       // boot directory + "autoexec.bat"
  std::string autoexecTmp;    // ... "autoexec.tmp", each rewrite's output
  std::string configSys;      // ... "config.sys"
  std::string configTmp;      // ... "config.tmp"
  std::string bootDirectory;  // "BootDir" of the Windows setup key, ending with a backslash
};

// Edits both boot files for the install directory; 0, or the failing operation's code
// (message 0x40000023 reported). A CONFIG.SYS failure only reports 0x4000005A.
int32_t EditBootFiles(SetupRun& run, const std::string& installDirectory);

// Reads the boot directory from the registry, composes the names and copies the two boot
// files to their ".qx7" backups (a missing boot file has none). 0 or the registry's code
// (message 0x40000018 logged); names stays untouched on failure.
int32_t LocateBootFiles(SetupRun& run, BootFileNames& names);

// The first non-empty QX7PATH setting of the file: 0 with oldDirectory set, kEntryMissing
// when there is none, or kFileOpenFailed when the file cannot be read.
int32_t ReadOldProductPath(std::string& oldDirectory, const std::string& autoexec);

// Drops or shrinks every setting line of the previous installation in oldDirectory.
int32_t RemoveOldSettings(const std::vector<EnvironmentSetting>& table, const std::string& oldDirectory,
                          const BootFileNames& names);

// Appends one SET line per whole-value row and sets those variables in the process (a
// failure there is reported as 0x40000038 and does not fail the operation).
int32_t AppendWholeSettings(SetupRun& run, const std::string& installDirectory, const BootFileNames& names);

// Merges the directory of list row `row` into the file's setting of that variable and into
// the process's: 0, a file's code, or the system error code of a failed
// SetEnvironmentVariableA (logged as 0x40000038).
int32_t MergeListSetting(SetupRun& run, size_t row, const std::string& installDirectory, const BootFileNames& names);

// Writes a new AUTOEXEC.BAT with one line per row (list rows keep the value set before them
// as %NAME%) and sets the variables in the process.
int32_t CreateAutoexec(SetupRun& run, const std::string& installDirectory, const BootFileNames& names);

// Gives the SHELL line an environment of 32768 bytes (or appends such a line); a SHELL line
// asking for more stays as it is. 0 or kFileOpenFailed.
int32_t EditConfigSys(SetupRun& run, const BootFileNames& names);

// Cuts the element of a ";" list that holds the first occurrence of entry: from the start
// of the occurrence up to the next ";", then any trailing ";" go. The caller knows entry
// occurs in value.
void RemoveListEntry(std::string& value, const std::string& entry);

}  // namespace qx7::setup
