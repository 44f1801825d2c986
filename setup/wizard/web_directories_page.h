// The web server's directories for the Web Connection edition: the page that lets the user
// type them ("FWWWInstDlgProc" 6000) and the update of the web component's response file
// "www\setup.iss" that its own setup program reads.
#pragma once

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"

namespace qx7::setup {

// The code of a response file that cannot be opened.

// On the first visit moves the default root, CGI and document directories to the target
// directory's drive and lists them in "WTextListIn"; then shows the page until Back or
// Continue. Continue checks each directory as typed and keeps it (not upper-cased) until
// one is rejected, which keeps the page; a root without room for "\macro" is refused like
// an unusable path. The macro directory is the root + "\macro" whenever the page is left.
// Returns 0, 135 when "WTextListIn" cannot be built, or the last path check's result.
int WebDirectoriesPage(SetupRun& run);

// Rewrites InstallDirectory + "www\setup.iss": every key line whose key, upper-cased, is
// "SZPATH" becomes the key as written, " = ", the next web directory (root, macro, CGI,
// document) and a backslash; a fifth and later such line and every other line are copied
// unchanged. The file is written as a complete temporary copy that replaces it only once
// written whole. Returns 0, or 5000 when a file cannot be opened or the copy not written
// (the response file is then left as it was).
int UpdateWebResponseFile(SetupRun& run);

}  // namespace qx7::setup
