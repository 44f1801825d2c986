// Start-menu shortcuts of Windows 95 and Windows NT 4.0: the product's program folder and
// the folder of its online books under the Start menu's Programs folder, which the product's
// own INSTALL\SHORTCUT.DLL names (GetStartPath), each item a shell link (.lnk) written
// through the shell-link object. On an update of Windows NT 4.0 the links of earlier
// versions, which kept a program's arguments inside its target path, are mended first.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"
#include "setup/files/book_list.h"
#include "win32/shell.h"

namespace qx7::setup {

// The Start menu's Programs folder from inst\INSTALL\SHORTCUT.DLL, then the folders and
// their links. 0, or -1 when the folder cannot be found (0x4000001F reported with the
// group's name).
int32_t CreateProgramShortcuts(SetupRun& run, const BookList& books, const std::string& inst);

// The product's folder and links below start (the Programs folder, no trailing backslash),
// and the books' folder when a book component is installed. Failures of single links are
// reported one by one and never stop the step; the result is the last recorded outcome.
int32_t CreateShortcutItems(SetupRun& run, const BookList& books, const std::string& inst, const std::string& start);

// Writes one shell link: 0 (S_OK) or the first failing COM result.
HRESULT CreateShellLink(const std::string& target, const std::string& linkFile, const std::string& workingDirectory,
                        const std::string& icon, const std::string& description, const std::string& arguments);

// Mends the links of the product's and the books' folders (Windows NT 4.0 updates). 0, or
// -1 when the Programs folder cannot be found.
int32_t RepairOldShortcuts(SetupRun& run, const std::string& inst);

// A link whose target path holds a blank gets what follows the blank as its arguments and
// what precedes it as its target. 0 or the failing COM result.
HRESULT SplitShortcutTarget(const std::string& linkFile);

}  // namespace qx7::setup
