// The process environment of the machine, for the machine's own code. It is built at boot
// as Windows builds it for the session (after the registry, order 30):
//  - NT: COMPUTERNAME, OS=Windows_NT, PROCESSOR_*, SystemDrive, SystemRoot, windir,
//    USERNAME, USERDOMAIN, USERPROFILE, HOMEDRIVE/HOMEPATH, then the values of
//    HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment, then those of
//    HKCU\Environment (REG_EXPAND_SZ expanded against what is set so far; the user's Path
//    is appended to the system's). Names are kept sorted case-insensitively, as NT does.
//  - Windows 95: windir, winbootdir, COMSPEC, PROMPT, PATH, TEMP, TMP, then the SET and
//    PATH lines of C:\AUTOEXEC.BAT in file order.
// Names are case-insensitive; a variable keeps the spelling it was first given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx7::machine {

// The block "A=1\0B=2\0\0" in ANSI (two zeros when the environment is empty), for a child
// process's environment.
std::string CurrentEnvironmentBlock();
// Replaces the whole environment by a block of that form (a child adopting its parent's).
// A null block leaves the environment as it is.
void AdoptEnvironmentBlock(const char* block);

std::optional<std::string> GetEnvironmentValue(std::string_view name);
// A null value deletes the variable. Returns false for a name Windows refuses (empty, or
// with '=' past its first character).
bool SetEnvironmentValue(std::string_view name, const char* value);
// %NAME% replaced by the value of NAME; unknown names and a lone '%' stay as written.
std::string ExpandEnvironmentText(std::string_view text);

}  // namespace qx7::machine
