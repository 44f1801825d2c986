// The registry entry points bound from ADVAPI32.DLL at start-up (see registry_binding.h).
#pragma once

#include "win32/registry.h"

namespace qx7::setup {

struct RegistryFunctions {
  decltype(&RegCloseKey) closeKey = nullptr;
  decltype(&RegCreateKeyA) createKey = nullptr;
  decltype(&RegDeleteKeyA) deleteKey = nullptr;
  decltype(&RegOpenKeyA) openKey = nullptr;
  decltype(&RegQueryValueA) queryValue = nullptr;
  decltype(&RegSetValueA) setValue = nullptr;
  // Bound when present; missing ones go unnoticed.
  decltype(&RegCreateKeyExA) createKeyEx = nullptr;
  decltype(&RegOpenKeyExA) openKeyEx = nullptr;
  decltype(&RegQueryValueExA) queryValueEx = nullptr;
  decltype(&RegSetValueExA) setValueEx = nullptr;
  decltype(&RegEnumKeyA) enumKey = nullptr;
  decltype(&RegQueryInfoKeyA) queryInfoKey = nullptr;
};

}  // namespace qx7::setup
