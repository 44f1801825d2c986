// The file and directory calls of the Win32 subset: opening, reading and writing files,
// copying, moving and deleting them, directories, attributes, finding files by wildcard,
// short (8.3) names, full paths, the current directory per drive, the Windows, system and
// temporary directories, and the drives with their types and free space.
#pragma once

#include "win32/types.h"
#include "win32/base.h"
#include "win32/registry.h"  // SECURITY_ATTRIBUTES, FILETIME

// Access rights (CreateFileA dwDesiredAccess).
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD GENERIC_EXECUTE = 0x20000000;
constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD FILE_READ_DATA = 0x0001;
constexpr DWORD FILE_WRITE_DATA = 0x0002;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;

// Share modes.
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// File attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x00000800;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// CreateFileA flags (accepted; the machine has no caching or overlapped I/O to tune).
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

// SetFilePointer move methods and results.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Error codes the file calls give beyond those of types.h.
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// MoveFileExA flags.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

// Drive types (GetDriveTypeA).
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// GetVolumeInformationA file system flags.
constexpr DWORD FS_CASE_SENSITIVE = 0x00000001;
constexpr DWORD FS_CASE_IS_PRESERVED = 0x00000002;
constexpr DWORD FS_UNICODE_STORED_ON_DISK = 0x00000004;
constexpr DWORD FS_PERSISTENT_ACLS = 0x00000008;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;
using PWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {

// ---- files ---------------------------------------------------------------------------
// Opens or creates a file. Share modes are checked against the machine's open handles and
// against the files machine.ini holds open by a running program ([locked]); writes to
// read-only media and read-only files fail with ERROR_ACCESS_DENIED; the loaded hives and
// their logs, which the system holds, with ERROR_SHARING_VIOLATION. A name ending in a
// backslash ("C:\QX7LOG\") is a folder's and fails with ERROR_INVALID_NAME (ERROR_PATH_NOT_FOUND
// when its parent is missing). Sets ERROR_ALREADY_EXISTS on success when CREATE_ALWAYS or
// OPEN_ALWAYS found the file, else 0.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
// ReadFile and WriteFile set *transferred to 0 before any check, as Windows documents.
// A write that does not fit on the drive writes nothing and fails with ERROR_DISK_FULL.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                      LPOVERLAPPED overlapped);
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL WINAPI SetEndOfFile(HANDLE file);
BOOL WINAPI FlushFileBuffers(HANDLE file);
BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                        const FILETIME* lastWrite);

BOOL WINAPI CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists);
BOOL WINAPI MoveFileA(LPCSTR existingFile, LPCSTR newFile);
// Windows NT only: Windows 95 fails it with ERROR_CALL_NOT_IMPLEMENTED. With
// MOVEFILE_REPLACE_EXISTING a file replaces an existing file (not a folder) in one step on
// the same drive, so the target's name is never missing; without MOVEFILE_COPY_ALLOWED a
// move to another drive fails with ERROR_NOT_SAME_DEVICE. MOVEFILE_WRITE_THROUGH is
// accepted. MOVEFILE_DELAY_UNTIL_REBOOT only queues the move (newFile NULL: the delete) for
// the machine's next start in the registry's PendingFileRenameOperations; it needs an
// administrator (else ERROR_ACCESS_DENIED) and takes no MOVEFILE_COPY_ALLOWED. Any other
// flag gives ERROR_INVALID_PARAMETER.
BOOL WINAPI MoveFileExA(LPCSTR existingFile, LPCSTR newFile, DWORD flags);
BOOL WINAPI DeleteFileA(LPCSTR fileName);
DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes);

// ---- directories ---------------------------------------------------------------------
BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI RemoveDirectoryA(LPCSTR pathName);
HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData);
BOOL WINAPI FindClose(HANDLE find);

// ---- names and well-known directories --------------------------------------------------
// The buffer rule of these calls: on success the length without the terminating zero; when
// the buffer is too small, the size needed including the zero (buffer untouched); 0 on error.
DWORD WINAPI GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD bufferSize);
DWORD WINAPI GetFullPathNameA(LPCSTR fileName, DWORD bufferSize, LPSTR buffer, LPSTR* filePart);
DWORD WINAPI GetCurrentDirectoryA(DWORD bufferSize, LPSTR buffer);
BOOL WINAPI SetCurrentDirectoryA(LPCSTR pathName);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
DWORD WINAPI GetTempPathA(DWORD bufferSize, LPSTR buffer);

// ---- drives ----------------------------------------------------------------------------
UINT WINAPI GetDriveTypeA(LPCSTR rootPathName);
BOOL WINAPI GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters);
DWORD WINAPI GetLogicalDrives();
BOOL WINAPI GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize,
                                  LPDWORD serialNumber, LPDWORD maxComponentLength,
                                  LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);
}
