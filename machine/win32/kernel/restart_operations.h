// What Windows does with files at its next start: moves and deletes that a program asked
// for because the files were in use (a running program's own file, a loaded library).
//
// Windows NT keeps them in the registry value PendingFileRenameOperations (REG_MULTI_SZ)
// under HKLM\SYSTEM\CurrentControlSet\Control\Session Manager, as pairs of names: the file
// ("\??\C:\DIR\FILE") and its new name, empty for a delete, "!" before it to replace an
// existing file. MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT appends a pair; only an
// administrator may. A pair whose file is a directory removes the directory when it is
// empty, as the session manager does.
//
// Windows 95 has no such call: programs write WININIT.INI in the Windows directory, a
// [rename] section of NEW=OLD lines in short names, NUL=OLD for a delete. The machine runs
// it at the next start and deletes the file.
//
// The machine starts again only when asked (`qx7machine restart`); until then the operations
// stay pending and the files stay where they are.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace qx7::machine {

constexpr const char* kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenamesValue = "PendingFileRenameOperations";

// Appends one pending operation (NT): from is deleted at the next start when to is empty,
// else moved to to (replacing an existing file when replace is set). Both are Windows paths
// made absolute here. A Win32 error code, ERROR_SUCCESS when queued.
DWORD QueueRestartOperation(const std::string& from, const std::string& to, bool replace);

// The files the pending operations name: each one's file and, for a move, its new name, as
// Windows paths (a Windows 95 name in its short form). False, files untouched, when the list
// cannot be read; an absent list is an empty one.
bool PendingRestartFiles(std::vector<std::string>& files);

// Carries out every pending operation of the machine's system as its start would, then
// forgets them. One line per operation ("deleted C:\X", "moved C:\A to C:\B", "kept C:\D:
// error 145"); an operation that fails is dropped as Windows drops it.
std::vector<std::string> RunRestartOperations();

}  // namespace qx7::machine
