#include "setup/base/registry_binding.h"

#include "win32/win32.h"

namespace qx7::setup {

namespace {

template <class F>
bool Bind(HMODULE library, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return out != nullptr;
}

}  // namespace

int BindRegistryFunctions(SetupRun& run) {
  HMODULE library = LoadLibraryA("ADVAPI32.DLL");
  if (!library) return 0;
  RegistryFunctions f;
  // Every entry is looked up, in this order, whether or not an earlier one was missing.
  bool required = true;
  for (bool bound : {Bind(library, "RegCloseKey", f.closeKey), Bind(library, "RegCreateKeyA", f.createKey),
                     Bind(library, "RegDeleteKeyA", f.deleteKey), Bind(library, "RegOpenKeyA", f.openKey),
                     Bind(library, "RegQueryValueA", f.queryValue), Bind(library, "RegSetValueA", f.setValue)})
    required = required && bound;
  if (!required) {
    FreeLibrary(library);
    run.registryLibrary = nullptr;
    run.registryFunctions = RegistryFunctions{};
    return 0;
  }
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

const RegistryFunctions& BoundRegistryFunctions(const SetupRun& run) { return run.registryFunctions; }

}  // namespace qx7::setup
