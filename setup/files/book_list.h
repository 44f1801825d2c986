// The online books: the list of book title ids the chosen book components bring, the table
// that maps each id to its index file, and the books' folder on the installation CD for a
// run that leaves them there. The list is built once per run and read by both ways of making
// the program groups (Program Manager groups, Start-menu folders).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/base/install_state.h"

namespace qx7::setup {

constexpr size_t kBookListMax = 20;

struct BookList {
  std::vector<int32_t> ids;       // at most kBookListMax title ids, in the order of the groups
  bool anyBookComponent = false;  // a book component is in the install mask
};

// The books of the install mask and the selected editions.
BookList BuildBookList(const SetupRun& run);

// The index file of a book under the install directory (also its path below the CD's book
// folder), "BOOK\" + eight characters + ".inf"; nullptr for an id the table does not hold.
const char* BookIndexFile(int32_t id);

// The HXGT Single-User readme book, opened directly rather than through the table.
constexpr const char* kSingleUserReadmeBook = "BOOK\\sqlzw0aa.inf";

// The books' folder on the CD for a setup started from sourceDirectory: the medium keeps
// the setup in DISK1 below a two-letter system folder and the books beside it, so
// D:\NT\DISK1 gives D:\NT\BOOKS\INF. A setup not under such a folder (the CD's root, say)
// finds them in BOOKS\INF beside its own folder. Upper case, at most 260 characters.
std::string ComposeCdBookDirectory(const std::string& sourceDirectory);

}  // namespace qx7::setup
