// Windows paths over the machine image. A Windows path names a drive of machine.ini and
// components below its root; resolution maps it onto the drive's host folder:
//  - "/" is "\"; "C:FILE" is relative to drive C's current directory, "\X" to the current
//    drive's root, "X" to the current directory;
//  - "." is dropped and ".." stops at the drive root, so no path leaves its drive;
//  - each component matches an existing entry case-insensitively (the entry's case wins) or
//    its 8.3 short name; a new component keeps the case given;
//  - a symbolic link on the host is followed only when its target stays inside the drive.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace qx7::machine {

// An absolute Windows path in canonical form: drive letter (upper case) and components.
struct WinPath {
  char drive = 'C';
  std::vector<std::string> parts;
  std::string Text() const;          // "C:\A\B", "C:\" for the root
  bool IsRoot() const { return parts.empty(); }
  WinPath Parent() const;            // the root's parent is the root
};

enum class PathFlags : unsigned {
  kNone = 0,
  kAllowWildcards = 1,               // FindFirstFileA patterns may hold '*' and '?' in the last part
};

// Parses path and makes it absolute against the current directories, without touching the
// file system. Returns ERROR_SUCCESS, ERROR_INVALID_NAME (bad characters, empty path, a
// UNC name: this machine has no network) or ERROR_FILENAME_EXCED_RANGE (over MAX_PATH).
DWORD MakeAbsolute(std::string_view path, WinPath& out, PathFlags flags = PathFlags::kNone);

struct ResolvedPath {
  WinPath path;               // canonical, with the on-disk case of the existing components
  std::string host;           // host path of the whole path (existing part plus new parts)
  size_t existingParts = 0;   // how many leading components exist
  bool exists = false;        // the whole path exists
  bool isDirectory = false;   // it exists and is a directory
  bool parentExists = false;  // every component but the last exists and is a directory
  // When exists: what stat of host gave while the path was resolved (a link's target), so
  // that a caller need not look again.
  bool statKnown = false;
  struct stat st {};
  // When exists: the last component matched one of several spellings of its name in its
  // folder (entries made beside each other on the host); which one was taken is up to the disk.
  bool lastAmbiguous = false;
};

// Resolves path onto the host. Returns ERROR_SUCCESS even when the path does not exist
// (see exists/parentExists); errors: those of MakeAbsolute, ERROR_PATH_NOT_FOUND for a drive
// that does not exist, ERROR_NOT_READY for a drive without a host folder, ERROR_ACCESS_DENIED
// for a link that leads out of its drive.
DWORD ResolvePath(std::string_view path, ResolvedPath& out, PathFlags flags = PathFlags::kNone);
DWORD ResolveWinPath(const WinPath& path, ResolvedPath& out);

// The Windows path of a host path inside a drive's folder, or false when it lies outside
// every drive.
bool HostToWinPath(const std::string& host, WinPath& out);

// Current directories: one per drive (initially its root) and a current drive.
WinPath CurrentDirectory();
// Sets the current directory (and drive) to an existing directory. Returns a Win32 code.
DWORD SetCurrentDirectoryPath(std::string_view path);
WinPath CurrentDirectoryOfDrive(char drive);

// The resolver keeps the folders it has resolved and the listing of each host folder in which
// a name missed its exact-case lookup (see paths.cpp for how both stay true). The calls that
// create, rename or delete an entry of a drive tell it here; a rename is a removal and an
// addition, and a folder removed takes what is known below it along.
void NoteHostEntryAdded(const std::string& hostPath);
void NoteHostEntryRemoved(const std::string& hostPath);
// Forgets every listing: another process (a child that has ended) may have changed the drives.
void DropFolderListings();

// Hook for 8.3 short names: given a host folder and a component, the long name it stands
// for, or "" when none. Installed by the short-name table.
using ShortNameLookup = std::string (*)(const std::string& hostFolder, const std::string& component);
void SetShortNameLookup(ShortNameLookup lookup);

}  // namespace qx7::machine
