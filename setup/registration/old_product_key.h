// The older registry tree of the product, HKLM\SOFTWARE\ZOR\"QX7 for Windows NT", moved on
// Windows NT to the product's tree HKLM\SOFTWARE\ZOR\QX7 before that is read: the older key
// is saved to a hive file with the registry's own save, the file is restored into the new
// key, and the older key is deleted with all its subkeys (and the maker's key "SOFTWARE\ZOR"
// with it when nothing else is left in it).
//
// The older key is deleted only once its tree is safe in the new key: a failed save or
// restore leaves it where it was (and a failed restore also keeps the save file).
#pragma once

#include <string>

#include "setup/base/install_state.h"
#include "win32/registry.h"

namespace qx7::setup {

constexpr const char* kOldProductKey = "SOFTWARE\\ZOR\\QX7 for Windows NT";
constexpr const char* kOldProductSubkey = "QX7 for Windows NT";

// Moves the older tree, if there is one. saveFile is the save file's name, "X:QX7ZORKy.sav"
// with X the target directory's drive: it is written in that drive's current directory and
// deleted after a successful restore.
void MigrateOldProductKey(SetupRun& run, const std::string& saveFile);
// Deletes SOFTWARE\ZOR\subkey with everything below it, then SOFTWARE\ZOR when it is left
// without subkeys. A Windows error code, non-zero only when SOFTWARE\ZOR cannot be opened or
// queried (each reported and logged as message 0x40000019).
int RemoveOldProductKey(SetupRun& run, const std::string& subkey);
// Deletes parent\path and every key below it, deepest first, through the registry entry
// points bound at start. 1 when every subkey was deleted and the key's own deletion was
// asked for (its result is not looked at); 0 at the first key that could not be opened,
// queried or enumerated (the toolkit's error handler is told) or whose subtree failed.
int DeleteAllSubKeys(SetupRun& run, HKEY parent, const std::string& path);

}  // namespace qx7::setup
