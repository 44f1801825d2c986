/*
 * Looks up the registry functions in ADVAPI32.DLL at run time and keeps them, with the library
 * handle, in SetupRun. Binding fills a local table first and stores it in the run only when the
 * required entries are all there. Releasing clears handle and table together, since the pointers
 * are valid only while the library stays loaded.
 */
#include "setup/base/registry_binding.h"

#include <string>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

// An entry that is not found leaves null in out, so users of an optional function must test it
// first.
template <class F>
bool Bind(HMODULE library, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return out != nullptr;
}

// A required entry point: the first one missing is remembered with its error, for the line
// that tells why nothing can be installed.
template <class F>
bool BindRequired(HMODULE library, const char* name, F& out, std::string& missing, DWORD& error) {
  if (Bind(library, name, out)) return true;
  if (missing.empty()) {
    missing = name;
    // Saved at once, because later lookups can replace the thread's last error before the failure
    // is reported.
    error = GetLastError();
  }
  return false;
}

}  // namespace

int BindRegistryFunctions(SetupRun& run) {
  HMODULE library = LoadLibraryA("ADVAPI32.DLL");
  if (!library) {
    TellFailureMessage(run, 0x40000232, {SystemErrorText(GetLastError()).c_str()});
    return 0;
  }
  RegistryFunctions f;
  std::string missing;
  DWORD error = 0;
  // Every entry is looked up, in this order, whether or not an earlier one was missing.
  bool required = true;
  // A braced list is evaluated from left to right and completely before the loop starts, so the &&
  // below cannot skip a lookup and missing names the first absent entry in this order.
  for (bool bound : {BindRequired(library, "RegCloseKey", f.closeKey, missing, error),
                     BindRequired(library, "RegCreateKeyA", f.createKey, missing, error),
                     BindRequired(library, "RegDeleteKeyA", f.deleteKey, missing, error),
                     BindRequired(library, "RegOpenKeyA", f.openKey, missing, error),
                     BindRequired(library, "RegQueryValueA", f.queryValue, missing, error),
                     BindRequired(library, "RegSetValueA", f.setValue, missing, error)})
    required = required && bound;
  if (!required) {
    TellFailureMessage(run, 0x40000233, {missing.c_str(), SystemErrorText(error).c_str()});
    FreeLibrary(library);
    run.registryLibrary = nullptr;
    run.registryFunctions = RegistryFunctions{};
    return 0;
  }
  // These results are ignored on purpose: an absent entry stays null and binding still succeeds.
  Bind(library, "RegCreateKeyExA", f.createKeyEx);
  Bind(library, "RegOpenKeyExA", f.openKeyEx);
  Bind(library, "RegQueryValueExA", f.queryValueEx);
  Bind(library, "RegSetValueExA", f.setValueEx);
  Bind(library, "RegEnumKeyA", f.enumKey);
  Bind(library, "RegQueryInfoKeyA", f.queryInfoKey);
  run.registryLibrary = library;
  run.registryFunctions = f;
  return 1;
}

void ReleaseRegistryFunctions(SetupRun& run) {
  if (!run.registryLibrary) return;
  FreeLibrary(static_cast<HMODULE>(run.registryLibrary));
  run.registryLibrary = nullptr;
  run.registryFunctions = RegistryFunctions{};
}

// The reference is to the run's own table, so it shows a later release as null pointers; a copied
// pointer would not.
const RegistryFunctions& BoundRegistryFunctions(const SetupRun& run) { return run.registryFunctions; }

}  // namespace qx7::setup
