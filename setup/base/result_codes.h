// The run's own result codes: small fixed numbers beside the Windows error codes, each with
// one name. A value never changes: response files, scripts and tests compare exit codes.
#pragma once

namespace qx7::setup {

constexpr int kPathRejectedSilently = 19;   // a directory rejected in a silent run
constexpr int kFrameFailed = 75;            // the toolkit frame cannot start (exit code)
constexpr int kSilentShortage = 112;        // not enough disk space in a silent run
constexpr int kListFailed = 135;            // a page could not write a toolkit list or symbol
constexpr int kConfigFileMissing = 150;     // the product configuration file is missing
constexpr int kFileListOpenFailed = 250;    // a component file list cannot be opened
constexpr int kVersionQueryFailed = 450;    // the Windows version cannot be read
constexpr int kVersionLoweredRefused = 925; // a downgrade of the version refused
constexpr int kReleaseLoweredRefused = 950; // a downgrade of the release refused
constexpr int kLevelLoweredRefused = 975;   // a downgrade of the modification or service level
constexpr int kEntryMissing = 4000;         // an expected entry is missing
constexpr int kFileOpenFailed = 5000;       // a file cannot be opened
constexpr int kProductInUse = -1;           // the product's system library is in use
constexpr int kReasonToolkitFailed = 1024;  // FatalExit: a toolkit call failed
constexpr int kReasonUserQuit = 1025;       // FatalExit: the user quit
constexpr int kTokenNotOpened = 101;        // the process token cannot be opened
constexpr int kPrivilegeNotFound = 102;     // a privilege name the system does not know
constexpr int kShellValueFailed = 850;      // a value of the shell's entries not written

}  // namespace qx7::setup
