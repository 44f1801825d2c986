// Every host system call the machine half makes goes through one table, so a test can make
// any of them fail (an fsync during a hive commit, a rename, a short write) and check that
// nothing is lost. Code of the machine half calls Host().open and so on, never ::open.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

namespace qx7::machine {

struct HostCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);  // the data and the size, not the times: no journal commit for those
  int (*ftruncate)(int fd, off_t length);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*rmdir)(const char* path);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstat)(int fd, struct stat* st);
  int (*chmod)(const char* path, mode_t mode);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*statvfs)(const char* path, struct statvfs* st);
  int (*flock)(int fd, int operation);  // serialises hive commits between processes
  // Moves bytes between two files inside the host kernel; fails with EXDEV, EINVAL,
  // EOPNOTSUPP or ENOSYS where the file systems cannot, and the caller copies through a buffer.
  ssize_t (*copy_file_range)(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t count, unsigned flags);
  int (*syncfs)(int fd);  // one flush of a whole file system, for a tree written at once
  // A file shared between the processes of an image (the registry's change counters).
  void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void* addr, size_t length);
  // stat of a name inside an open folder: a listing looks at its entries without walking
  // the folder's whole path again for each one.
  int (*fstatat)(int dirFd, const char* name, struct stat* st, int flags);
};

// The table in force for this process. Tests may overwrite entries and must restore them
// with ResetHostCalls().
HostCalls& Host();
void ResetHostCalls();
// How many calls that may make or remove a name (an open that may create, rename, unlink,
// mkdir, rmdir) this process has made through the standard table, so that a cache of names
// can tell whether anything but the changes it was told of happened since it was checked.
unsigned long long HostNameChanges();

// Whether err, from copy_file_range, says only that these file systems cannot move the bytes
// in the kernel (the caller goes on through a buffer), not that the copy failed.
inline bool KernelCannotCopy(int err) { return err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS; }

// Reads or writes exactly size bytes at offset at, going on after short transfers and
// EINTR. False with errno set (EIO for a file that ended first) when that fails.
bool ReadHostAt(int fd, void* out, size_t size, off_t at);
bool WriteHostAt(int fd, const void* data, size_t size, off_t at);
// Reads a whole host file. False with errno set when it cannot be opened or read.
bool ReadHostFile(const std::string& path, std::string& out);
// What a host file was when this process last read or wrote it, so that a cache of it is
// read again only when another process replaced it.
struct HostFileStamp {
  bool known = false;   // the file was looked at
  bool exists = false;  // ... and was there (and readable)
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  unsigned long long checkedIn = 0;  // the call in which the file was last looked at
};

enum class HostFileChange { kUnchanged, kMissing, kRead };

// How often a cached table is held against its file. While one Win32 or toolkit call runs,
// nothing but this process changes the image (a child it starts and waits for renews the
// checks when it ends), so once per call is enough; a table about to be changed under the
// image's lock is looked at again (kNow), so that no other process's entries are lost.
enum class HostFileCheck { kOncePerCall, kNow };

// kUnchanged when path is as stamp says (also when it is still missing); kMissing when it is
// gone or cannot be read; kRead with text holding the whole file. Updates stamp.
HostFileChange ReadHostFileIfChanged(const std::string& path, HostFileStamp& stamp, std::string& text,
                                     HostFileCheck check = HostFileCheck::kOncePerCall);
// The span of one call for kOncePerCall: every ApiCall enters one; nested calls share the
// outermost. RenewHostFileChecks makes every table be looked at again (a child has ended).
void EnterHostFileCall();
void LeaveHostFileCall();
void RenewHostFileChecks();
// The span this thread is in: a number no other span has, or 0 outside every call.
unsigned long long CurrentHostFileCall();
// Sets stamp to what path is now, after this process wrote it. Leaves it when path cannot
// be looked at.
void StampHostFile(const std::string& path, HostFileStamp& stamp);

// Writes a complete temporary file beside path, fsyncs it, renames it over path and fsyncs
// the folder, so a reader sees the old or the new file, never half of one. Throws
// MachineError naming the failing step and path.
void WriteHostFileAtomic(const std::string& path, const std::string& data);
// fsync of a folder, after a rename or the creation of an entry inside it.
void SyncHostFolder(const std::string& folder);
// fsync of an open file; 0, or -1 with errno set. Left out (0) while a DeferredHostSyncs is
// held: the syncfs that ends the new tree makes the file durable with everything else.
int SyncHostFile(int fd);
// The same with fdatasync, for a file whose times need not survive a crash.
int SyncHostFileData(int fd);

// A tree written at once (a new image) need not flush each of its files: while one of these
// is held, WriteHostFileAtomic, SyncHostFolder and SyncHostFile(Data) (the hive commits) leave the
// flushes out, and Finish makes everything written durable with one syncfs of the file system
// holding folder (throwing MachineError when that fails). Dropped without Finish (a failed creation), nothing is
// flushed. One at a time per process.
class DeferredHostSyncs {
 public:
  DeferredHostSyncs();
  ~DeferredHostSyncs();
  DeferredHostSyncs(const DeferredHostSyncs&) = delete;
  DeferredHostSyncs& operator=(const DeferredHostSyncs&) = delete;
  void Finish(const std::string& folder);
};

// Creates path and its missing parents (mode 0755). Throws MachineError on failure.
void MakeHostDirs(const std::string& path);

}  // namespace qx7::machine
