// The module table behind HMODULE values: the program itself, the built-in system libraries
// (whose exports are this library's own functions) and the DLLs loaded from the image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "win32/string_table.h"
#include "win32/types.h"

namespace qx7::machine {

// A built-in system library: its name ("KERNEL32.DLL"), fixed module handle and exports.
struct BuiltinModule {
  const char* name;
  uintptr_t handle;
  const char* const* exports;
  size_t exportCount;
};

// The built-in library of that name (case-insensitive, ".DLL" included), or null.
const BuiltinModule* FindBuiltinModule(std::string_view name);
const BuiltinModule* BuiltinModuleByHandle(uintptr_t handle);
bool BuiltinExports(const BuiltinModule& module, std::string_view function);

// The handle of the program's own module.
inline constexpr uintptr_t kProgramModule = 0x00400000;

// Whether machine.ini's [exports] hide function of the module named moduleName.
bool IsHiddenExport(std::string_view moduleName, std::string_view function);

// Loads (or counts another reference to) a module by the name LoadLibraryA takes. Returns a
// Win32 code; on success handle is set.
DWORD LoadModule(std::string_view name, HMODULE& handle);
// The export of a loaded module, or null with the Win32 code in error.
void* ModuleExport(HMODULE module, std::string_view function, DWORD& error);
// The string table a module carries, or null (error: ERROR_RESOURCE_DATA_NOT_FOUND for an
// unknown module, ERROR_RESOURCE_TYPE_NOT_FOUND when it carries none).
const Qx7StringResource* ModuleStringTable(HMODULE module, DWORD& error);

}  // namespace qx7::machine
