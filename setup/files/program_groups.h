// The program group of the product and the group of its online books. On Windows NT 3.x
// they are Program Manager groups made through the Setup Toolkit's group calls; Windows NT
// 4.0 and Windows 95 get Start-menu folders of shortcuts instead. Titles are strings of the
// dialog library; "inst" below is the install directory without a trailing backslash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/base/install_state.h"
#include "setup/files/book_list.h"

namespace qx7::setup {

// One program item of the product's group.
struct ProgramItem {
  char letter;             // A to K, the name the ordering rules use
  int32_t titleId;         // string of the dialog library, also the item's description
  const char* target;      // below inst, or "notepad.exe" (the system's notepad)
  const char* arguments;   // below inst unless it is a bare file name; "" for none
  const char* workingDirectory;  // below inst; "" for none
  const char* icon;        // below inst; "" for none
};

// The product's program items, A to K.
const std::vector<ProgramItem>& ProgramItems();

// Whether an item belongs in this run's group: its component, edition or system condition.
bool ProgramItemWanted(const SetupRun& run, const ProgramItem& item);

// Program Manager: the product's group (string 16) with the wanted items in the order B, A,
// D, E, F, G, H, I, J, K, C, and, when a book component is installed, the books group
// (string 21) with one item per book of the list that the index table knows. Unless the
// same level is installed the old group goes first. A failing toolkit call ends the run.
// 0, or the code of a failed DeleteProgManGroup (the groups are made all the same).
int32_t CreateProgManGroups(SetupRun& run, const BookList& books, const std::string& inst);

// Sends Program Manager one command over DDE: 0, the DDE library's initialisation error, or
// 5100 when Program Manager does not answer. What the command did is not looked at.
int32_t DeleteProgManGroup(const std::string& command);

// The step after the installed file lists: builds the book list, composes the CD's book
// folder when the books stay there, and makes the groups the system has. Windows NT 3.x:
// Program Manager groups. Windows 95 and Windows NT 4.0:
// Start-menu shortcuts (after mending the old links on an update of Windows NT 4.0). The
// result is not used by the run.
int32_t MakeProgramGroups(SetupRun& run, const std::string& inst);

}  // namespace qx7::setup
