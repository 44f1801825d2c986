// The Windows NT account checks made before anything is installed, and the product's
// security server service with its event-log source, registered on a first installation.
#pragma once

#include <functional>
#include <string>

namespace qx7::setup {

constexpr const char* kSecurityServiceName = "QX7NTSECSERVER";
// The service's display name: string 11 of the dialog library, this text when the library
// cannot give it.
constexpr unsigned kSecurityServiceDisplayNameId = 11;
constexpr const char* kSecurityServiceDisplayName = "QX7 Security Server";

// 0 when the process token lists the administrators group (S-1-5-32-544); 105 when the
// token's groups cannot be read; 110 when the group's SID cannot be built or compared; 2000
// when the group is not among them. onFailedCall, when given, runs right after a call of the
// check fails, before any other call, so the caller can take the machine's record of it.
int CheckAdministrator(const std::function<void()>& onFailedCall = {});
// 0 when the logged-on user's name keeps the product's naming rules, -1 when it breaks one,
// the system error code when the name cannot be read.
int CheckUserName();
// Whether the security service and its event-log source are both registered (both keys
// exist), for a run over an installed product that must repair an interrupted first one.
bool SecurityServiceRegistered();
// Creates the service QX7NTSECSERVER (installDirectory\bin\qx7sec.exe) and its event-log
// source. 0; 2 when the service control manager cannot be opened or the service created;
// 1 when the event-log key cannot be created; 4 when a value cannot be written. On failure
// errorLine holds "Operation : system text\n".
int RegisterSecurityService(const std::string& displayName, const std::string& installDirectory,
                            std::string& errorLine);
// "operation : text of the thread's last error\n", cut to 255 characters.
std::string FormatSystemError(const char* operation);

}  // namespace qx7::setup
