// The registry of the booted machine, for the machine's own code (image creator, services,
// tools, regedit). The Reg* entry points of win32/registry.h are thin wrappers over these
// functions; these never write the call log or count against the fault plan, so a machine
// function built on them is counted once.
//
// Semantics are the entry points' (Windows NT's): functions return a Win32 code, leave their
// out-parameters untouched on failure, fold key and value names case-insensitively, check
// the access rights of the handle, and keep changes in memory until a commit (RegFlushKey,
// Machine::Commit() before a child process starts and at program exit, shutdown).
//
// Keys: HKEY_LOCAL_MACHINE holds SOFTWARE and SYSTEM (one hive each), HKEY_CURRENT_USER is
// the user's hive, HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes. A key in a hive whose file
// does not exist gives ERROR_FILE_NOT_FOUND; a hive file that is not a readable hive makes
// boot (or the first access after the file changed) throw MachineError naming the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/registry.h"
#include "win32/types.h"

namespace qx7::machine::reg {

enum class Hive { kSoftware, kSystem, kUser };

// Where the booted machine keeps a hive: its Windows path (machine.ini [registry] or the
// system's default) and the host path it resolves to. Empty when the path cannot resolve.
std::string HiveWinPath(Hive hive);
std::string HiveHostPath(Hive hive);

// Writes a fresh hive file at hostPath: our minimal regf (8 KiB: base block, one hbin, a root
// key with its security cell), root key named rootName. Replaces the file atomically; throws
// MachineError on failure. Creates the missing folders.
void CreateEmptyHive(const std::string& hostPath, std::string_view rootName = "ROOT");

// The file of an image's registry change counters (bookkeeping of the registry, like the
// hives' logs: every commit changes it). Every hive file of an image is written by this
// registry, which tells the image's other processes there; a hive written behind its back (by
// a host tool, while a process of the image runs) may go unseen by a process that read it
// before. Images without the file (or its folder) look at the hive files on every call.
std::string ChangeCountersPath(const std::string& imageDir);

// ---- keys ----------------------------------------------------------------------------
// path: components separated by "\" below root ("" is root itself). access: REGSAM.
LONG OpenKey(HKEY root, std::string_view path, REGSAM access, HKEY* out);
// keyClass may be null. options: REG_OPTION_*. disposition may be null. A key deeper than
// kMaxKeyDepth levels below its hive's root gives ERROR_INVALID_PARAMETER (no reader could
// read it back).
LONG CreateKey(HKEY root, std::string_view path, const char* keyClass, DWORD options, REGSAM access, HKEY* out,
               DWORD* disposition);
LONG CloseKey(HKEY key);
// Deletes the subkey path of key (key itself when path is ""). On NT a key with subkeys gives
// ERROR_ACCESS_DENIED; on Windows 95 the whole tree goes.
LONG DeleteKey(HKEY key, std::string_view path);
// Deletes path and everything below it (for tools and restore; not an NT 4 call).
LONG DeleteTree(HKEY key, std::string_view path);
// Writes the key's hive to disk now (RegFlushKey).
LONG FlushKey(HKEY key);
// "HKLM\\SOFTWARE\\ZOR" for the call log; "HKLM\\SOFTWARE\\ZOR\\sub" with a subkey path.
std::string KeyPathOf(HKEY key, std::string_view subKey = {});
// True when key is a handle of this registry (predefined or opened).
bool IsKeyHandle(HKEY key);

// ---- values --------------------------------------------------------------------------
// data: the bytes as RegSetValueExA takes them (strings in ANSI with their terminating
// zero). Checks the value name and the size (ERROR_INVALID_PARAMETER over 999,996 bytes of
// file data or for a name over 16,383 characters).
LONG SetValue(HKEY key, std::string_view name, DWORD type, const void* data, DWORD size);
// The whole data of a value ("" is the default value). zeroFollows, when given, tells
// whether the hive holds a zero character right after the data (see RegValue::ZeroFollows).
LONG QueryValue(HKEY key, std::string_view name, DWORD* type, std::string* data, bool* zeroFollows = nullptr);
LONG DeleteValue(HKEY key, std::string_view name);

struct ValueEntry {
  std::string name;
  DWORD type = 0;
  std::string data;
};

struct KeyInfo {
  std::string keyClass;
  DWORD subKeys = 0;
  DWORD maxSubKeyLen = 0;    // characters, without the terminating zero
  DWORD maxClassLen = 0;
  DWORD values = 0;
  DWORD maxValueNameLen = 0;
  DWORD maxValueLen = 0;     // bytes
  FILETIME lastWrite{};
};

// Subkey names and values in the order RegEnumKeyA / RegEnumValueA give them. Empty on a bad
// handle or one without the right to enumerate (EnumSubKeys) or query (EnumValues).
std::vector<std::string> EnumSubKeys(HKEY key);
std::vector<ValueEntry> EnumValues(HKEY key);
// For RegEnumKeyExA: the class of the index-th subkey.
LONG SubKeyAt(HKEY key, DWORD index, std::string* name, std::string* keyClass, FILETIME* lastWrite);
LONG ValueAt(HKEY key, DWORD index, ValueEntry* out);
LONG QueryInfoKey(HKEY key, KeyInfo* out);

// ---- hive files of RegSaveKeyA / RegRestoreKeyA (privileges are the caller's) ----------
// Writes key and everything below it to a new hive file at a Windows path.
// ERROR_ALREADY_EXISTS when the file exists.
LONG SaveKey(HKEY key, std::string_view winFile);
// Replaces the key's whole contents (values and subkeys) by the hive file's root key.
LONG RestoreKey(HKEY key, std::string_view winFile);

// ---- conveniences for the image creator and tools -------------------------------------
// Create the key path below root when missing and set one value. Return the Win32 code.
LONG SetString(HKEY root, std::string_view path, std::string_view name, std::string_view value,
               DWORD type = REG_SZ);
LONG SetDword(HKEY root, std::string_view path, std::string_view name, DWORD value);
LONG SetBinary(HKEY root, std::string_view path, std::string_view name, const std::string& bytes);
LONG SetMultiString(HKEY root, std::string_view path, std::string_view name, const std::vector<std::string>& items);
// Creates path (with its class, REG_OPTION_NON_VOLATILE) and closes it.
LONG EnsureKey(HKEY root, std::string_view path, const char* keyClass = nullptr);
// The value as a string (REG_SZ / REG_EXPAND_SZ without the terminating zero), a DWORD, or
// nothing when the key or value is missing or of another type.
std::optional<std::string> GetString(HKEY root, std::string_view path, std::string_view name);
std::optional<DWORD> GetDword(HKEY root, std::string_view path, std::string_view name);
bool KeyExists(HKEY root, std::string_view path);

// "HKEY_LOCAL_MACHINE\\SOFTWARE\\X" or "HKLM\\SOFTWARE\\X" into root and the rest; false
// when the root name is unknown.
bool ParseRootPath(std::string_view full, HKEY* root, std::string* rest);
// The long root name of a predefined key ("HKEY_LOCAL_MACHINE"), "" for other handles.
const char* RootLongName(HKEY root);

// A point in the registry's pending changes. RollBackTo undoes every change made after it
// (as long as no commit came between), so that a caller can apply a group of changes all or
// none. Throws MachineError naming the file when a hive cannot be read again.
struct PendingMark {
  size_t changes[3] = {0, 0, 0};  // per Hive
};
PendingMark MarkPending();
void RollBackTo(const PendingMark& mark);

// Commits every hive with pending changes (Machine::Commit() calls this). Throws MachineError
// naming the file when a hive cannot be written; the changes then stay pending.
void CommitAll();

}  // namespace qx7::machine::reg
