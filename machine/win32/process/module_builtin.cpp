// The built-in system libraries and the names they export. GetProcAddress finds an export
// listed here by looking the name up in this library, so a listed function that the machine
// does not have is simply not found.
#include <algorithm>
#include <iterator>

#include "image/text_util.h"
#include "win32/process/module_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

// A name is found only if it stands here and the machine's library also defines it: ModuleExport
// checks the table first and then asks dlsym for the same spelling. The order has no effect, since
// BuiltinExports scans from the start.
constexpr const char* kAdvapi32[] = {
    "AdjustTokenPrivileges", "AllocateAndInitializeSid", "CloseServiceHandle", "CopySid", "CreateServiceA",
    "DeleteService", "EqualSid", "FreeSid", "GetLengthSid", "GetTokenInformation", "GetUserNameA", "IsValidSid",
    "LookupPrivilegeNameA", "LookupPrivilegeValueA", "OpenProcessToken", "OpenSCManagerA", "OpenServiceA",
    "RegCloseKey", "RegCreateKeyA", "RegCreateKeyExA", "RegDeleteKeyA", "RegDeleteValueA", "RegEnumKeyA",
    "RegEnumKeyExA", "RegEnumValueA", "RegFlushKey", "RegOpenKeyA", "RegOpenKeyExA", "RegQueryInfoKeyA",
    "RegQueryValueA", "RegQueryValueExA", "RegRestoreKeyA", "RegSaveKeyA", "RegSetValueA", "RegSetValueExA",
};

// A function that the library defines but this table lacks cannot be reached through
// GetProcAddress on KERNEL32.DLL, so a new function needs its entry here too.
constexpr const char* kKernel32[] = {
    "CloseHandle", "CompareStringA", "CopyFileA", "CreateDirectoryA", "CreateFileA", "CreateProcessA",
    "DeleteFileA", "ExitProcess", "ExpandEnvironmentStringsA", "FindClose", "FindFirstFileA", "FindNextFileA",
    "FlushFileBuffers", "FormatMessageA", "FreeEnvironmentStringsA", "FreeLibrary", "GetACP", "GetCommandLineA",
    "GetComputerNameA", "GetCurrentDirectoryA", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread",
    "GetCurrentThreadId", "GetDiskFreeSpaceA", "GetDriveTypeA", "GetEnvironmentStringsA",
    "GetEnvironmentVariableA", "GetExitCodeProcess", "GetExitCodeThread", "GetFileAttributesA", "GetFileSize",
    "GetFileTime", "GetFullPathNameA", "GetLastError", "GetLocalTime", "GetLogicalDrives", "GetModuleFileNameA",
    "GetModuleHandleA", "GetOEMCP", "GetPrivateProfileStringA", "GetProcAddress", "GetProfileStringA",
    "GetShortPathNameA", "GetSystemDirectoryA", "GetSystemTime", "GetTempFileNameA", "GetTempPathA",
    "GetTickCount", "GetVersion", "GetVersionExA", "GetVolumeInformationA", "GetWindowsDirectoryA",
    "GlobalAlloc", "GlobalFree", "GlobalLock", "GlobalSize", "GlobalUnlock", "IsDBCSLeadByte",
    "IsDBCSLeadByteEx", "LoadLibraryA", "LoadLibraryExA", "LocalAlloc", "LocalFree", "LocalLock", "LocalSize",
    "LocalUnlock", "MoveFileA", "MoveFileExA", "MultiByteToWideChar", "ReadFile", "RemoveDirectoryA",
    "SetCurrentDirectoryA", "SetEndOfFile", "SetEnvironmentVariableA", "SetErrorMode", "SetFileAttributesA",
    "SetFilePointer", "SetFileTime", "SetLastError", "Sleep", "SleepEx", "TerminateProcess",
    "WaitForSingleObject", "WideCharToMultiByte", "WritePrivateProfileStringA", "WriteProfileStringA",
    "WriteFile", "lstrcatA", "lstrcmpA", "lstrcmpiA", "lstrcpyA", "lstrcpynA", "lstrlenA",
};

// A table answers for its own library alone: MessageBoxA asked of KERNEL32.DLL ends in
// ERROR_PROC_NOT_FOUND, although ModuleExport looks up the functions of both in one shared
// library.
constexpr const char* kUser32[] = {
    "BeginPaint", "CharLowerA", "CharNextA", "CharPrevA", "CharToOemA", "CharToOemBuffA", "CharUpperA",
    "CreateWindowExA", "DdeClientTransaction", "DdeConnect", "DdeCreateStringHandleA", "DdeDisconnect",
    "DdeFreeStringHandle", "DdeGetLastError", "DdeInitializeA", "DdeUninitialize", "DefWindowProcA", "DestroyWindow", "DispatchMessageA", "EndPaint", "ExitWindowsEx",
    "GetDC", "GetDesktopWindow", "GetForegroundWindow", "GetMessageA", "GetParent", "GetSystemMetrics",
    "GetWindowTextA", "GetWindowTextLengthA", "InSendMessage", "InvalidateRect", "IsWindow", "IsWindowVisible",
    "LoadBitmapA", "LoadStringA", "MessageBeep", "MessageBoxA", "OemToCharA", "OemToCharBuffA", "PeekMessageA",
    "PostMessageA", "PostQuitMessage", "PostThreadMessageA", "RegisterClassA", "ReleaseDC", "ReplyMessage",
    "SendMessageA", "SetForegroundWindow", "SetWindowTextA", "ShowWindow", "TranslateMessage", "UpdateWindow",
    "ValidateRect", "wsprintfA", "wvsprintfA",
};

// kBuiltins takes the count with std::size, so a name can be added without touching a number. The
// table must stay an array, because std::size does not compile for a plain pointer.
constexpr const char* kGdi32[] = {
    "BitBlt", "CreateCompatibleDC", "DeleteDC", "DeleteObject", "GetDeviceCaps", "SelectObject",
};

constexpr const char* kVersion[] = {
    "GetFileVersionInfoA", "GetFileVersionInfoSizeA", "VerFindFileA", "VerInstallFileA", "VerQueryValueA",
};

constexpr const char* kOle32[] = {
    "CoCreateInstance", "CoInitialize", "CoTaskMemAlloc", "CoTaskMemFree", "CoUninitialize",
};

// Module handles of the built-ins: fixed, far from those given to loaded DLLs.
const BuiltinModule kBuiltins[] = {
    {"ADVAPI32.DLL", 0x77DC0000, kAdvapi32, std::size(kAdvapi32)},
    {"KERNEL32.DLL", 0x77F00000, kKernel32, std::size(kKernel32)},
    {"USER32.DLL", 0x77E70000, kUser32, std::size(kUser32)},
    {"GDI32.DLL", 0x77ED0000, kGdi32, std::size(kGdi32)},
    {"VERSION.DLL", 0x77A80000, kVersion, std::size(kVersion)},
    {"OLE32.DLL", 0x77B20000, kOle32, std::size(kOle32)},
};

}  // namespace

// Expects a bare file name with its extension. LoadModule and GetModuleHandleA pass the name
// through LibraryFileName and BaseName first, so "C:\WIN\kernel32" arrives as "kernel32.dll" and
// matches. The pointer leads into the static table, so it stays valid and must not be freed.
const BuiltinModule* FindBuiltinModule(std::string_view name) {
  for (const auto& m : kBuiltins)
    if (EqualsNoCase(m.name, name)) return &m;
  return nullptr;
}

// The handle is a number to compare, not an address to read. Null also comes back for the program
// and for DLLs loaded from the image, which callers take as the sign to look further.
const BuiltinModule* BuiltinModuleByHandle(uintptr_t handle) {
  for (const auto& m : kBuiltins)
    if (m.handle == handle) return &m;
  return nullptr;
}

// Answers from the table alone; hiding is a separate check that ModuleExport makes with
// IsHiddenExport. "GetVersion" is found in KERNEL32.DLL, "getversion" is not.
bool BuiltinExports(const BuiltinModule& module, std::string_view function) {
  // Export names are case-sensitive, as the loader of Windows treats them.
  return std::any_of(module.exports, module.exports + module.exportCount,
                     [&](const char* e) { return function == e; });
}

// Entries read MODULE!Function. For "kernel32!GetVersion" the mark is at 8, so the module part is
// "kernel32", and KERNEL32.DLL matches it once its last four characters are cut off. Modules
// compare without regard to case, functions with it. The entries come from the current machine's
// configuration at each call.
bool IsHiddenExport(std::string_view moduleName, std::string_view function) {
  for (const auto& hidden : Machine::Current().config().hiddenExports) {
    std::string_view h = hidden;
    size_t bang = h.find('!');
    // An entry without the mark names no function, so it hides nothing.
    if (bang == std::string_view::npos) continue;
    std::string_view mod = h.substr(0, bang);
    // "ADVAPI32" names the same module as "ADVAPI32.DLL".
    bool sameModule = EqualsNoCase(mod, moduleName) ||
                      (moduleName.size() > 4 && EqualsNoCase(moduleName.substr(moduleName.size() - 4), ".DLL") &&
                       EqualsNoCase(mod, moduleName.substr(0, moduleName.size() - 4)));
    // bang + 1 is at most the entry's length, so substr cannot throw; an entry that ends in the
    // mark yields an empty name, which matches no real function.
    if (sameModule && h.substr(bang + 1) == function) return true;
  }
  return false;
}

}  // namespace qx7::machine
