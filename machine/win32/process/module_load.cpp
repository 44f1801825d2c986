// LoadLibraryA and the calls on modules. A DLL of the image is an ELF shared object linked
// against this library, so it shares the process's one machine; it is loaded from the host
// file its Windows path resolves to. The built-in libraries need no file.
#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>

#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/process/module_internal.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

// A row is added only after dlopen has succeeded and starts with one reference. It holds a single
// dlopen reference however high its own count goes, so it is closed once, when the count reaches
// zero or the whole table is unloaded.
struct LoadedModule {
  std::string path;       // canonical Windows path
  std::string host;
  void* library = nullptr;
  int references = 0;
};

struct ModuleTable {
  // Recursive: a DLL's constructors may load further modules while one is being loaded.
  std::recursive_mutex mutex;
  // Keyed by the HMODULE value handed out, which is a made-up number and not the address of the
  // mapped object.
  std::map<uintptr_t, LoadedModule> loaded;
  // Counts upward and is not turned back when a module is freed, so a stale handle is reported as
  // unknown instead of naming a later DLL. Only UnloadAll starts it over.
  uintptr_t next = 0x10000000;
};

// Built at the first call, so the table is ready whichever static initialiser or hook asks for it
// first.
ModuleTable& Modules() {
  static ModuleTable table;
  return table;
}

// Can run twice in a row: the second pass finds no rows and only sets the numbering again, so a
// newly booted machine hands out handles from 0x10000000.
void UnloadAll() {
  auto& t = Modules();
  std::lock_guard lock(t.mutex);
  for (auto& [handle, m] : t.loaded)
    if (m.library) ::dlclose(m.library);
  t.loaded.clear();
  t.next = 0x10000000;
}

SubsystemRegistrar g_moduleHooks({"modules", 40, UnloadAll, nullptr, UnloadAll});

// This library itself, where the built-ins' exports live.
void* MachineLibrary() {
  // Runs once and keeps its result. The address of LoadLibraryA leads to the shared object that
  // contains it, and RTLD_NOLOAD asks for a handle to that loaded object without ever mapping
  // another copy, which would have its own state.
  static void* self = [] {
    dl_find_object found{};
    void* h = nullptr;
    if (::_dl_find_object(reinterpret_cast<void*>(&LoadLibraryA), &found) == 0 && found.dlfo_link_map &&
        found.dlfo_link_map->l_name)
      h = ::dlopen(found.dlfo_link_map->l_name, RTLD_NOW | RTLD_NOLOAD);
    return h;
  }();
  return self;
}

// A null name gives the handle of the main program. Lookups through it also reach the libraries
// the program depends on, which is why callers go through OwnSymbol.
void* ProgramLibrary() {
  static void* self = ::dlopen(nullptr, RTLD_NOW);
  return self;
}

// The loader keeps one link_map for each loaded object, so comparing these pointers tells whether
// two lookups ended in the same object.
link_map* MapOf(void* library) {
  link_map* map = nullptr;
  if (!library || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}

// The symbol of the object behind library itself: dlsym also searches what it depends on,
// and a module exports only its own.
void* OwnSymbol(void* library, const char* name) {
  if (!library) return nullptr;
  void* symbol = ::dlsym(library, name);
  if (!symbol) return nullptr;
  // The object that holds the address, from the loader's table of mappings: dladdr would
  // also look for the nearest symbol, through every symbol of that object.
  dl_find_object owner{};
  if (::_dl_find_object(symbol, &owner) != 0) return nullptr;
  // A DLL linked against this library would otherwise seem to export CloseHandle: dlsym finds it
  // in the dependency, but the owner's map differs from the DLL's, so the answer is null.
  return owner.dlfo_link_map == MapOf(library) ? symbol : nullptr;
}

// The colon counts as a separator, so "C:FOO.DLL" gives "FOO.DLL". A path that ends in a separator
// gives an empty name.
std::string BaseName(std::string_view path) {
  size_t slash = path.find_last_of("\\/:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name as the loader looks for it: ".dll" appended when it has no extension; a trailing
// "." means "no extension" and is dropped.
std::string LibraryFileName(std::string_view name) {
  // "FOO" becomes "FOO.dll", "FOO.DRV" stays as it is, and "FOO." becomes "FOO" and returns before
  // the extension could be added.
  std::string n(name);
  if (!n.empty() && n.back() == '.') {
    n.pop_back();
    return n;
  }
  if (!HasExtension(n)) n += ".dll";
  return n;
}

// "C:\FOO.DLL" and "\FOO.DLL" count as full, "C:FOO.DLL" does not. The length is tested before the
// characters, so short and empty names are never read past their end.
bool IsFullPath(std::string_view name) {
  return (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) ||
         (!name.empty() && (name[0] == '\\' || name[0] == '/'));
}

// Finds the library file: a full path as given, else the relative name below each directory
// of the search order.
DWORD FindLibraryFile(const std::string& name, ResolvedPath& found) {
  // A full path gets no search: if the file is not there, the load fails even when a search
  // directory holds one of the same name.
  if (IsFullPath(name)) {
    DWORD err = ResolvePath(name, found);
    if (err != ERROR_SUCCESS || !found.exists || found.isDirectory) return ERROR_MOD_NOT_FOUND;
    return ERROR_SUCCESS;
  }
  // The first directory with a matching file wins. A directory of that name, or a candidate that
  // fails to resolve, only moves the search on.
  for (const auto& dir : SearchDirectories()) {
    std::string candidate = dir;
    // A root such as "C:\" already ends in a backslash and must not get a second one.
    if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
    candidate += name;
    ResolvedPath r;
    if (ResolvePath(candidate, r) == ERROR_SUCCESS && r.exists && !r.isDirectory) {
      found = std::move(r);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_MOD_NOT_FOUND;
}

// The module's file name as its export and hidden-export checks name it.
std::string ProgramPath() { return CurrentProcessStartup().programPath; }

}  // namespace

// Built-ins are matched before the disk is searched, so a KERNEL32.DLL lying in the image never
// takes the place of the built-in one. handle is written only on success.
DWORD LoadModule(std::string_view name, HMODULE& handle) {
  if (name.empty()) return ERROR_MOD_NOT_FOUND;
  std::string file = LibraryFileName(name);
  if (const BuiltinModule* builtin = FindBuiltinModule(BaseName(file))) {
    handle = reinterpret_cast<HMODULE>(builtin->handle);
    return ERROR_SUCCESS;
  }
  ResolvedPath found;
  DWORD err = FindLibraryFile(file, found);
  if (err != ERROR_SUCCESS) return err;
  std::string path = found.path.Text();
  auto& t = Modules();
  // Held until the row is in the table, dlopen included; otherwise two threads could load the same
  // path at once and add two rows for it.
  std::lock_guard lock(t.mutex);
  for (auto& [value, m] : t.loaded) {
    // A repeated load gives back the same handle and needs one more FreeLibrary. Paths compare
    // without regard to case, as Windows file names do.
    if (EqualsNoCase(m.path, path)) {
      ++m.references;
      handle = reinterpret_cast<HMODULE>(value);
      return ERROR_SUCCESS;
    }
  }
  // Checked before dlopen, whose null result alone would not tell a file of the wrong format from
  // one that fails to link.
  if (ElfKindOfFile(found.host) != ElfKind::kSharedObject) return ERROR_BAD_EXE_FORMAT;
  // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
  // DLL's symbols from serving libraries loaded after it.
  void* library = ::dlopen(found.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The file is a shared object, so what failed is the linking: a library it needs is missing.
  if (!library) return ERROR_MOD_NOT_FOUND;
  // Read after dlopen, not before: constructors run by dlopen may load modules and advance next,
  // and a value taken earlier would then be given out twice. The first module gets 0x10000000, the
  // second 0x10010000.
  uintptr_t value = t.next;
  t.next += 0x10000;
  t.loaded[value] = LoadedModule{path, found.host, library, 1};
  handle = reinterpret_cast<HMODULE>(value);
  return ERROR_SUCCESS;
}

// A null module stands for the program. error is set in advance and keeps ERROR_PROC_NOT_FOUND
// even when a symbol is found, so it has a meaning only together with a null result.
void* ModuleExport(HMODULE module, std::string_view function, DWORD& error) {
  uintptr_t value = module ? reinterpret_cast<uintptr_t>(module) : kProgramModule;
  // dlsym needs a terminated string, which a string_view does not promise.
  std::string name(function);
  error = ERROR_PROC_NOT_FOUND;
  if (const BuiltinModule* builtin = BuiltinModuleByHandle(value)) {
    if (!BuiltinExports(*builtin, name) || IsHiddenExport(builtin->name, name)) return nullptr;
    return OwnSymbol(MachineLibrary(), name.c_str());
  }
  if (value == kProgramModule) {
    if (IsHiddenExport(BaseName(ProgramPath()), name)) return nullptr;
    return OwnSymbol(ProgramLibrary(), name.c_str());
  }
  auto& t = Modules();
  // Kept through the symbol lookup, so a FreeLibrary on another thread cannot remove the row and
  // close the library in the meantime.
  std::lock_guard lock(t.mutex);
  auto it = t.loaded.find(value);
  if (it == t.loaded.end()) {
    error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  if (IsHiddenExport(BaseName(it->second.path), name)) return nullptr;
  return OwnSymbol(it->second.library, name.c_str());
}

// error is written only when the result is null. The table lies in the module's own data, so the
// pointer may be used only while that module stays loaded.
const Qx7StringResource* ModuleStringTable(HMODULE module, DWORD& error) {
  uintptr_t value = module ? reinterpret_cast<uintptr_t>(module) : kProgramModule;
  void* library = nullptr;
  if (BuiltinModuleByHandle(value)) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return nullptr;
  }
  auto& t = Modules();
  std::lock_guard lock(t.mutex);
  if (value == kProgramModule) {
    library = ProgramLibrary();
  } else {
    auto it = t.loaded.find(value);
    if (it == t.loaded.end()) {
      error = ERROR_RESOURCE_DATA_NOT_FOUND;
      return nullptr;
    }
    library = it->second.library;
  }
  // OwnSymbol matters here as well: a DLL without a table must not answer with the table of a
  // library it depends on.
  auto* table = static_cast<const Qx7StringResource*>(OwnSymbol(library, "QX7_STRING_TABLE"));
  if (!table) error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  return table;
}

}  // namespace qx7::machine

using namespace qx7::machine;

namespace {

// Makes the name printable for the call record. A value below 0x10000 is an ordinal and must not
// be read as text, so 17 is shown as "#17".
std::string ProcNameText(LPCSTR name) {
  if (!name) return "(null)";
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return name;
}

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
  ApiCall call("LoadLibraryA", {{"fileName", fileName}});
  if (call.faulted()) return call.Fail<HMODULE>(nullptr);
  if (!fileName) return call.Fail<HMODULE>(nullptr, ERROR_INVALID_PARAMETER);
  HMODULE handle = nullptr;
  DWORD err = LoadModule(fileName, handle);
  if (err != ERROR_SUCCESS) return call.Fail<HMODULE>(nullptr, err);
  return call.Succeed(handle);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags) {
  ApiCall call("LoadLibraryExA", {{"fileName", fileName}, {"flags", flags}});
  if (call.faulted()) return call.Fail<HMODULE>(nullptr);
  if (!fileName || reserved) return call.Fail<HMODULE>(nullptr, ERROR_INVALID_PARAMETER);
  HMODULE handle = nullptr;
  DWORD err = LoadModule(fileName, handle);
  if (err != ERROR_SUCCESS) return call.Fail<HMODULE>(nullptr, err);
  return call.Succeed(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  ApiCall call("GetProcAddress",
               {{"module", reinterpret_cast<unsigned long long>(module)}, {"procName", ProcNameText(procName)}});
  if (call.faulted()) return call.Fail<FARPROC>(nullptr);
  // An ordinal is a pointer-sized number below 0x10000; this machine's modules export names only.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) return call.Fail<FARPROC>(nullptr, ERROR_PROC_NOT_FOUND);
  DWORD err = ERROR_SUCCESS;
  void* symbol = ModuleExport(module, procName, err);
  if (!symbol) return call.Fail<FARPROC>(nullptr, err);
  return call.Succeed(reinterpret_cast<FARPROC>(symbol));
}

// The program and the built-ins carry no count, so freeing them succeeds and changes nothing. Null
// is not taken for the program here and ends in ERROR_MOD_NOT_FOUND.
BOOL WINAPI FreeLibrary(HMODULE module) {
  ApiCall call("FreeLibrary", {{"module", reinterpret_cast<unsigned long long>(module)}});
  if (call.faulted()) return call.Fail(FALSE);
  uintptr_t value = reinterpret_cast<uintptr_t>(module);
  if (value == kProgramModule || BuiltinModuleByHandle(value)) return call.Succeed(TRUE);
  void* doomed = nullptr;
  {
    auto& t = Modules();
    std::lock_guard lock(t.mutex);
    auto it = t.loaded.find(value);
    if (it == t.loaded.end()) return call.Fail(FALSE, ERROR_MOD_NOT_FOUND);
    if (--it->second.references == 0) {
      doomed = it->second.library;
      t.loaded.erase(it);
    }
  }
  // Closed after the lock is released, because dlclose may run the DLL's destructors. The row is
  // already gone, so the handle can no longer be looked up by then.
  if (doomed) ::dlclose(doomed);
  return call.Succeed(TRUE);
}

// Adds no reference, so the result must not be paired with FreeLibrary. The name gets the loader's
// default extension: "SETUP" is looked for as "SETUP.dll" and does not match a program called
// SETUP.EXE.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  ApiCall call("GetModuleHandleA", {{"moduleName", moduleName}});
  if (call.faulted()) return call.Fail<HMODULE>(nullptr);
  if (!moduleName) return call.Succeed(reinterpret_cast<HMODULE>(kProgramModule));
  std::string file = LibraryFileName(moduleName);
  std::string program = CurrentProcessStartup().programPath;
  // A built-in is found by its name wherever the path says it lies, as LoadLibraryA finds it.
  if (const BuiltinModule* builtin = FindBuiltinModule(BaseName(file)))
    return call.Succeed(reinterpret_cast<HMODULE>(builtin->handle));
  // A name with a directory is made absolute and must match the whole path; a bare name is
  // compared with the last part of each path, wherever the module lies.
  if (HasDirectory(file)) {
    WinPath full;
    if (MakeAbsolute(file, full) == ERROR_SUCCESS) {
      if (!program.empty() && EqualsNoCase(full.Text(), program))
        return call.Succeed(reinterpret_cast<HMODULE>(kProgramModule));
      auto& t = Modules();
      std::lock_guard lock(t.mutex);
      for (auto& [value, m] : t.loaded)
        if (EqualsNoCase(m.path, full.Text())) return call.Succeed(reinterpret_cast<HMODULE>(value));
    }
  } else {
    if (!program.empty() && EqualsNoCase(BaseName(program), file))
      return call.Succeed(reinterpret_cast<HMODULE>(kProgramModule));
    auto& t = Modules();
    std::lock_guard lock(t.mutex);
    for (auto& [value, m] : t.loaded)
      if (EqualsNoCase(BaseName(m.path), file)) return call.Succeed(reinterpret_cast<HMODULE>(value));
  }
  return call.Fail<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
}

// With a path of 12 characters, size 13 copies it all and returns 12. Size 12 leaves no room for
// the terminator: 11 characters and a zero are written, and 12 is returned with
// ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  ApiCall call("GetModuleFileNameA", {{"module", reinterpret_cast<unsigned long long>(module)}, {"size", size}});
  if (call.faulted()) return call.Fail<DWORD>(0);
  uintptr_t value = module ? reinterpret_cast<uintptr_t>(module) : kProgramModule;
  std::string path;
  if (value == kProgramModule) {
    path = CurrentProcessStartup().programPath;
  } else if (const BuiltinModule* builtin = BuiltinModuleByHandle(value)) {
    path = SystemDirectory() + "\\" + builtin->name;
  } else {
    auto& t = Modules();
    std::lock_guard lock(t.mutex);
    auto it = t.loaded.find(value);
    if (it == t.loaded.end()) return call.Fail<DWORD>(0, ERROR_MOD_NOT_FOUND);
    path = it->second.path;
  }
  // A null buffer is allowed with size 0 only; that call writes nothing and returns 0 with
  // ERROR_INSUFFICIENT_BUFFER.
  if (!fileName && size) return call.Fail<DWORD>(0, ERROR_INVALID_PARAMETER);
  if (path.size() < size) {
    path.copy(fileName, path.size());
    fileName[path.size()] = '\0';
    return call.Succeed(static_cast<DWORD>(path.size()));
  }
  if (size > 0) {
    path.copy(fileName, size - 1);
    fileName[size - 1] = '\0';
  }
  return call.Fail<DWORD>(size, ERROR_INSUFFICIENT_BUFFER);
}

int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  ApiCall call("LoadStringA", {{"instance", reinterpret_cast<unsigned long long>(instance)}, {"id", id}});
  if (call.faulted()) return call.Fail(0);
  if (!buffer || size <= 0) return call.Fail(0, ERROR_INVALID_PARAMETER);
  DWORD err = ERROR_SUCCESS;
  const Qx7StringResource* table = ModuleStringTable(instance, err);
  // Emptied before the table is examined, so a missing table or an unknown id leaves an empty
  // string behind.
  buffer[0] = '\0';
  if (!table) return call.Fail(0, err);
  // The table ends at the row whose text is null. When an id occurs twice, the first row wins.
  for (const Qx7StringResource* s = table; s->text; ++s) {
    if (s->id != id) continue;
    std::string_view text(s->text);
    // One byte is kept for the terminator and longer text is cut without an error: "Welcome" with
    // size 5 gives "Welc" and returns 4.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    text.copy(buffer, n);
    buffer[n] = '\0';
    return call.Succeed(static_cast<int>(n));
  }
  return call.Fail(0, ERROR_RESOURCE_NAME_NOT_FOUND);
}

}
