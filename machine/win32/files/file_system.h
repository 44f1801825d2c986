// The machine's file system behind the file calls: open files and their sharing, the
// attributes Windows keeps that the host cannot (hidden, system, archive; read-only is the
// host's owner write bit for files), the locked files of machine.ini, drive capacity and
// usage. Entry points of the Win32 subset (and the toolkit, the C-style layer) call these
// internal functions, so that one Windows call is counted once by the fault plan.
//
// Every function returns a Win32 error code (ERROR_SUCCESS on success) and leaves its
// out-parameters untouched on failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "image/paths.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

// Usage accounting: the used bytes of a drive (file sizes rounded up to its cluster) are
// counted once and then kept up to date by every change made through the file calls. A
// child process may have changed the drives behind this process's back: the process
// subsystem calls this when a child has ended, and the next figure is counted afresh (but for
// read-only drives, which no process of the machine changes).
void InvalidateDriveUsage();

// Capacity figures of a drive: total and free bytes. A drive with a capacity in machine.ini
// has that total and the capacity less the used bytes free; one without takes the host
// file system's figures; a CD-ROM has nothing free. Without wantTotal, totalBytes may be left
// unset where only it costs a count of the drive's files (a CD-ROM without a capacity).
DWORD DriveSpace(char drive, uint64_t& totalBytes, uint64_t& freeBytes, bool wantTotal = true);

// An open file: a kernel object behind a HANDLE. Its position is its own (reads and writes
// use pread/pwrite), so several handles of one file work as on Windows.
class FileObject : public KernelObject {
 public:
  ~FileObject() override;
  const char* TypeName() const override { return "File"; }

  int fd = -1;
  unsigned access = 0;      // kFileRead | kFileWrite | kFileDelete
  DWORD share = 0;          // FILE_SHARE_* of the open
  bool appendOnly = false;  // FILE_APPEND_DATA without FILE_WRITE_DATA: writes go to the end
  bool deleteOnClose = false;
  WinPath path;             // canonical Windows path
  std::string host;
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t position = 0;
  bool archiveMarked = false;
  // The file's size as this handle left it, for an open whose share mode lets no other open
  // write the file: its own writes are then the only ones, so a copy's pieces need not ask
  // the host. Cleared when a failed write leaves the size in doubt.
  bool sizeKnown = false;
  uint64_t size = 0;
};

constexpr unsigned kFileRead = 1;
constexpr unsigned kFileWrite = 2;
constexpr unsigned kFileDelete = 4;

struct OpenRequest {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flagsAndAttributes = FILE_ATTRIBUTE_NORMAL;
};

// CreateFileA's work. existed tells whether the file was there before (for
// ERROR_ALREADY_EXISTS of CREATE_ALWAYS and OPEN_ALWAYS).
DWORD OpenFileObject(std::string_view winPath, const OpenRequest& request, std::shared_ptr<FileObject>& out,
                     bool& existed);
DWORD ReadFileObject(FileObject& file, void* buffer, DWORD count, DWORD& done);
// Writes all of count bytes at the position (or the end), or nothing: ERROR_DISK_FULL when
// the drive cannot hold the grown file.
DWORD WriteFileObject(FileObject& file, const void* buffer, DWORD count, DWORD& done);
// The bytes from's position would give a read of count, at most: what is left of it.
DWORD ReadableBytes(FileObject& from, DWORD count, DWORD& readable);
// Writes count bytes of from (at its position) to file as WriteFileObject writes them, all or
// nothing, both positions moving on. The bytes move inside the host kernel where its file
// systems can (copy_file_range), else through buffer in pieces of bufferSize bytes (count may
// be larger). A source that ends first is ERROR_HANDLE_EOF, with nothing written.
DWORD TransferFileObject(FileObject& from, FileObject& file, DWORD count, void* buffer, DWORD bufferSize, DWORD& done);
DWORD FileObjectSize(FileObject& file, uint64_t& size);

// One piece of a copy from in to out: exactly what ReadFile(in, buffer, count) and then, when
// it read anything, WriteFile(out, buffer, read) do, counted and logged as those two calls
// (a fault plan fails them as it would), but with the bytes moved as TransferFileObject moves
// them: in the kernel, or through buffer (bufferSize bytes) in smaller steps, so count may
// exceed bufferSize. read receives the bytes moved, 0 at the end of in; writing tells
// whether a failure came from the write (else from the read). Sets the last error on failure.
BOOL CopyFilePiece(HANDLE in, HANDLE out, void* buffer, DWORD bufferSize, DWORD count, DWORD* read, bool* writing);
// Cuts or extends the file at its position.
DWORD SetFileObjectEnd(FileObject& file);

DWORD CopyFilePath(std::string_view from, std::string_view to, bool failIfExists);
// Moves a file or a folder. An existing target is an error unless replaceExisting (a file
// over a file only); across drives a file is copied and the source deleted when copyAllowed.
DWORD MoveFilePath(std::string_view from, std::string_view to, bool replaceExisting, bool copyAllowed);
DWORD DeleteFilePath(std::string_view path);
DWORD FileAttributesOf(std::string_view path, DWORD& attributes);
DWORD SetFileAttributesPath(std::string_view path, DWORD attributes);
DWORD CreateDirectoryPath(std::string_view path);
DWORD RemoveDirectoryPath(std::string_view path);

// The Windows attributes of an existing entry of the image (resolved path and its stat).
DWORD EntryAttributes(const WinPath& path, const struct stat& st);

// Whether machine.ini holds the file at path open ([locked] file=).
bool IsLockedFile(const WinPath& path);
// True when path is the file of the program this process runs: Windows maps a running
// program's file, so it can be neither deleted nor moved until the program has ended.
bool IsRunningProgramFile(const WinPath& path);

// The Windows directory (SystemRoot of the registry) and the system directory beneath it,
// without a trailing backslash: "C:\WINNT", "C:\WINNT\system32".
std::string WindowsDirectory();
std::string SystemDirectory();

// ---- bookkeeping shared by the file calls ------------------------------------------------
// Whether the drive can take a file growing from oldSize to newSize bytes, and the account of
// such a change once made (sizes are rounded up to the drive's cluster).
bool DriveFits(char drive, uint64_t oldSize, uint64_t newSize);
void AccountFileSize(char drive, uint64_t oldSize, uint64_t newSize);

// The attribute bits kept for an entry (HIDDEN, SYSTEM, ARCHIVE; READONLY too for a
// directory). Entries without bits kept have the default: ARCHIVE for a file on a writable
// drive, nothing else.
DWORD KeptAttributes(const WinPath& path, bool isDirectory);
void KeepAttributes(const WinPath& path, bool isDirectory, DWORD bits);
// The entry (and everything below it) is gone, or moved.
void ForgetAttributes(const WinPath& path);
void MoveAttributes(const WinPath& from, const WinPath& to);

// Windows' wildcard match of a file name, case-insensitive, as FindFirstFileA applies it:
// "*.*" matches every name, "*." names without an extension, "?" one character or none
// before a dot or the end, "*.TXT" names whose last extension is TXT.
bool DosNameMatch(std::string_view pattern, std::string_view name);

// The buffer rule of the string calls (GetWindowsDirectoryA, GetFullPathNameA ...): copies
// text with its zero when it fits and returns its length; else returns the size needed
// including the zero and leaves buffer untouched.
DWORD CopyOutString(const std::string& text, char* buffer, DWORD size);

// Win32 code of a host errno.
DWORD HostErrorToWin32(int err);

// FILETIME ticks (100 ns since 1601) of a host time, and back.
FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);

}  // namespace qx7::machine
