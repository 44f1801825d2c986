// Processes, the program's own process and the loaded modules (KERNEL32 and USER32's
// LoadStringA). A process of the machine is a host process running an ELF program of the
// image; it boots the same machine image as its parent. A module is one of the built-in
// system libraries (ADVAPI32.DLL, KERNEL32.DLL, USER32.DLL, GDI32.DLL, VERSION.DLL,
// OLE32.DLL, whose exports are the machine's own functions) or an ELF shared object of the
// image loaded as a DLL.
#pragma once

#include "win32/types.h"
#include "win32/registry.h"  // SECURITY_ATTRIBUTES

// ---- creation flags (CreateProcessA dwCreationFlags) ----------------------------------
constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DEBUG_ONLY_THIS_PROCESS = 0x00000002;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_SEPARATE_WOW_VDM = 0x00000800;
constexpr DWORD CREATE_SHARED_WOW_VDM = 0x00001000;
constexpr DWORD CREATE_DEFAULT_ERROR_MODE = 0x04000000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// STARTUPINFOA dwFlags.
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESIZE = 0x00000002;
constexpr DWORD STARTF_USEPOSITION = 0x00000004;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

// Exit codes the machine gives a child that ended without reporting its own: killed by host
// signal N gives QX7_EXIT_SIGNALLED | N (the application-defined error range of Windows
// status codes); one whose machine could not boot or commit gives QX7_EXIT_MACHINE_FAILURE.
// A foreign program that exits normally without reporting gives its host exit status.
constexpr DWORD QX7_EXIT_SIGNALLED = 0xE0000000;
constexpr DWORD QX7_EXIT_MACHINE_FAILURE = 0xE0010000;

// LoadLibraryExA flags (accepted: this machine maps no data files).
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// A program of this machine is written as this function, using Win32 calls only, and linked
// with the program entry (CMake: qx7_add_program). commandLine is the Windows command line
// (GetCommandLineA), program name included; the result is the process's exit code, as is
// the code given to ExitProcess.
int ProgramMain(const char* commandLine);

extern "C" {

// ---- processes -----------------------------------------------------------------------
// Starts the ELF program of the image that applicationName (a full or partial path, used as
// given) or else the first word of commandLine names. The word is quoted ("C:\A B\X.EXE") or
// not; an unquoted one with blanks is tried at each blank in turn ("C:\Program.exe",
// "C:\Program Files\X.exe" ...). ".exe" is appended to a word without an extension, and a
// name without a directory is searched in the program's directory, the current directory, the
// system directory, the Windows directory and the directories of PATH. The child gets
// commandLine whole, environment (an ANSI block; by default this process's environment),
// currentDirectory (by default this process's) and the same machine, whose pending changes
// are committed first. Errors: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT for a file that is not an ELF program, ERROR_DIRECTORY for a bad
// current directory, ERROR_INVALID_PARAMETER for DETACHED_PROCESS with CREATE_NEW_CONSOLE.
// Handles are never inherited: the machine's handles live in one process only.
BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation);
// Waits for a process or its thread to end: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that cannot be waited on.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// STILL_ACTIVE while the process runs, then its 32-bit exit code.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Ends a child at once; its exit code becomes exitCode. ERROR_ACCESS_DENIED when it has
// already ended. On the current process it is ExitProcess.
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
// The pseudo handle (HANDLE)-1 of the current process; it needs no closing.
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
// Ends the process: throws qx7::machine::ProcessExit{exitCode}, which the program's entry
// catches, so destructors run and the machine commits on the way out.
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
// The Windows command line this process was started with ("" when the machine was booted by
// a host program that gave none).
LPSTR WINAPI GetCommandLineA();

// ---- modules ---------------------------------------------------------------------------
// Loads a DLL: a full Windows path is used as given; any other name is searched in the
// program's directory, the current directory, the system directory, the Windows directory
// and PATH, with ".dll" appended when it has no extension (a trailing "." stops that). The
// built-in system libraries need no file. Loading a module again counts a reference.
// Errors: ERROR_MOD_NOT_FOUND 126 (no such file, or it cannot be linked),
// ERROR_BAD_EXE_FORMAT 193 (not an ELF shared object).
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE reserved, DWORD flags);
// The export by name (an ordinal, a pointer below 0x10000, is not supported). Built-in
// exports hidden by machine.ini's [exports] are not found. ERROR_PROC_NOT_FOUND 127.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
// Drops a reference; the DLL is unloaded at zero. Built-in modules stay.
BOOL WINAPI FreeLibrary(HMODULE module);
// A loaded module by name (or path), without counting a reference; null gives the program.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// The Windows path of a module (null: the program). A short buffer gets the path truncated
// to size-1 characters and a zero; the result is then size and the last error
// ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Copies string id of the module's string table (see win32/string_table.h) into buffer,
// truncated to size-1 characters, and returns the characters copied. A missing id loads ""
// and returns 0 (ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_RESOURCE_TYPE_NOT_FOUND when the
// module has no string table).
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

}
