// The product's variables in the Windows NT system environment: the registry key
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment\ holds one value a
// variable. RemoveOldEnvironment takes out what an earlier installation put in (found through
// its QX7PATH value), WriteEnvironment puts in this run's rows of SetupRun::environment and
// sets each variable in the setup's own process too, so the programs it starts see them.
// The two run once per run, in that order, after the copy.
//
// A list variable (Path, Lib, Include, BOOKSHELF, HELP) is a text of entries separated by
// ";". The product's entries are compared as whole entries, case-insensitively and without
// the blanks around them: a user's C:\ZEDEDI\BINARIES is neither taken for the product's
// C:\ZEDEDI\BIN nor removed with it, and the entries after a removed one stay.
//
// Failures go to the registry-failure dialog (unless silent) with KeyName
// "HKEY_LOCAL_MACHINE" and SubkeyName "Environment", and to the log as message 0x40000018
// (operation word, name, code). Values already changed stay changed.
#pragma once

#include <optional>
#include <string>

#include "product/environment_list.h"
#include "setup/base/install_state.h"

namespace qx7::setup {

constexpr const char* kSystemEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\";
constexpr uint32_t kEnvironmentFailureMessage = 0x40000018;
constexpr uint32_t kProcessEnvironmentMessage = 0x40000038;

// Removes the earlier installation's entries and whole variables. The status of the last
// registry call (the caller does not use it); nothing is removed when the system environment
// has no QX7PATH.
int RemoveOldEnvironment(SetupRun& run);
// Writes this installation's variables with InstallState::InstallDirectory (ending with a
// backslash) as their directory; instance, when not empty, replaces QX7INSTANCE's default.
// 0 when every registry call succeeded, else the status of the last one.
int WriteEnvironment(SetupRun& run, const std::string& instance);

// The whole-entry rule of list variables, shared with the uninstaller.
using product::AddListEntry;
using product::ListHoldsEntry;
using product::RemoveListEntry;

}  // namespace qx7::setup
