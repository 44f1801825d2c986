// The work of the file and directory calls over the image: opening with share modes and
// locked files, reading and writing within the drive's capacity, copying, moving, deleting,
// directories and attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "image/host_file.h"
#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/registry/registry_internal.h"
#include "win32/text/chars_internal.h"

namespace qx7::machine {

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// The files open through this machine's handles, for the share-mode checks.
struct OpenFiles {
  std::mutex mutex;
  std::multimap<FileKey, FileObject*> open;
};

OpenFiles& Opens() {
  static OpenFiles table;
  return table;
}

unsigned NormalizeAccess(DWORD a) {
  unsigned r = 0;
  if (a & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) r |= kFileRead;
  if (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) r |= kFileWrite;
  if (a & (DELETE | GENERIC_ALL)) r |= kFileDelete;
  return r;
}

// Whether an open asking for access with share mode share conflicts with the opens already
// there: each side must share what the other one uses.
bool ShareConflict(const FileKey& key, unsigned access, DWORD share) {
  // An open without data access (attributes only) takes no part in sharing.
  if ((access & (kFileRead | kFileWrite | kFileDelete)) == 0) return false;
  auto& t = Opens();
  std::lock_guard lock(t.mutex);
  auto range = t.open.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    const FileObject& e = *it->second;
    if ((e.access & (kFileRead | kFileWrite | kFileDelete)) == 0) continue;
    if ((access & kFileRead) && !(e.share & FILE_SHARE_READ)) return true;
    if ((access & kFileWrite) && !(e.share & FILE_SHARE_WRITE)) return true;
    if ((access & kFileDelete) && !(e.share & FILE_SHARE_DELETE)) return true;
    if ((e.access & kFileRead) && !(share & FILE_SHARE_READ)) return true;
    if ((e.access & kFileWrite) && !(share & FILE_SHARE_WRITE)) return true;
    if ((e.access & kFileDelete) && !(share & FILE_SHARE_DELETE)) return true;
  }
  return false;
}

void Register(FileObject* f) {
  auto& t = Opens();
  std::lock_guard lock(t.mutex);
  t.open.emplace(FileKey(f->dev, f->ino), f);
}

// New attributes of a file: its open handles set the archive bit again at their next write.
void RearmArchiveMarks(const FileKey& key) {
  auto& t = Opens();
  std::lock_guard lock(t.mutex);
  auto range = t.open.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) it->second->archiveMarked = false;
}

void Unregister(FileObject* f) {
  auto& t = Opens();
  std::lock_guard lock(t.mutex);
  auto range = t.open.equal_range(FileKey(f->dev, f->ino));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == f) {
      t.open.erase(it);
      return;
    }
}

bool ReadOnlyDrive(char drive) {
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  return d && d->readOnly();
}

DWORD Resolve(std::string_view path, ResolvedPath& r) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  return ResolvePath(path, r);
}

DWORD MissingError(const ResolvedPath& r) { return r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }

// stat of an existing resolved path: what the resolution saw, or the host asked again.
bool StatResolved(const ResolvedPath& r, struct stat& st) {
  if (r.statKnown) {
    st = r.st;
    return true;
  }
  return Host().stat(r.host.c_str(), &st) == 0;
}

// Whether the text ends in a backslash (or "/") of its own: a double-byte character's trail
// byte may be 0x5C and is no separator.
bool EndsInSeparator(std::string_view path) {
  unsigned cp = MachineAnsiCodePage();
  bool separator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    separator = c == '\\' || c == '/';
    if (IsLeadByteOf(cp, c) && i + 1 < path.size()) ++i;
  }
  return separator;
}

// Whether path lies inside folder (or is it), compared as Windows compares names.
bool IsInsideFolder(const WinPath& path, const WinPath& folder) {
  if (path.drive != folder.drive || path.parts.size() < folder.parts.size()) return false;
  for (size_t i = 0; i < folder.parts.size(); ++i)
    if (!EqualsNoCase(path.parts[i], folder.parts[i])) return false;
  return true;
}

// Whether path is a hive file the running system holds open: a loaded hive (one whose file
// exists) or its transaction log. Windows opens them without sharing, so no other open may
// read, write or delete them, whether the log exists yet or not.
bool IsHeldHiveFile(const WinPath& path) {
  if (path.parts.empty()) return false;
  const std::string& last = path.parts.back();
  for (reg::Hive hive : {reg::Hive::kSoftware, reg::Hive::kSystem, reg::Hive::kUser}) {
    std::string win = reg::HiveWinPath(hive);
    std::string name = win.substr(win.find_last_of("\\/") + 1);
    // Most files are no hive: the name is compared before anything is resolved.
    if (!EqualsNoCase(last, name) && !EqualsNoCase(last, name + ".LOG")) continue;
    ResolvedPath h;
    if (ResolvePath(win, h) != ERROR_SUCCESS || !h.exists || h.isDirectory) continue;
    std::string text = path.Text();
    if (EqualsNoCase(text, h.path.Text()) || EqualsNoCase(text, h.path.Text() + ".LOG")) return true;
  }
  return false;
}

// Whether a folder is in use so that it cannot be renamed: a file below it is open through
// this machine or held by a running program, or the process's current directory is in it.
DWORD FolderInUse(const WinPath& folder) {
  WinPath cwd = CurrentDirectory();
  if (IsInsideFolder(cwd, folder)) return cwd.parts.size() == folder.parts.size() ? ERROR_SHARING_VIOLATION
                                                                                  : ERROR_ACCESS_DENIED;
  {
    auto& t = Opens();
    std::lock_guard lock(t.mutex);
    for (const auto& [key, f] : t.open)
      if (IsInsideFolder(f->path, folder)) return ERROR_ACCESS_DENIED;
  }
  for (const auto& locked : Machine::Current().config().lockedFiles) {
    ResolvedPath r;
    if (ResolvePath(locked, r) == ERROR_SUCCESS && r.exists && IsInsideFolder(r.path, folder)) return ERROR_ACCESS_DENIED;
  }
  for (reg::Hive hive : {reg::Hive::kSoftware, reg::Hive::kSystem, reg::Hive::kUser}) {
    ResolvedPath r;
    if (ResolvePath(reg::HiveWinPath(hive), r) == ERROR_SUCCESS && r.exists && IsInsideFolder(r.path, folder))
      return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

bool SameFolder(const WinPath& a, const WinPath& b) {
  if (a.drive != b.drive || a.parts.size() != b.parts.size()) return false;
  for (size_t i = 0; i + 1 < a.parts.size(); ++i)
    if (!EqualsNoCase(a.parts[i], b.parts[i])) return false;
  return true;
}

// Copies the bytes of src into dst (both open, at their starts); an errno on failure. The
// host kernel moves them while the file systems let it, a buffer from there on.
int CopyBytes(int src, int dst) {
  for (;;) {
    ssize_t n = Host().copy_file_range(src, nullptr, dst, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (!KernelCannotCopy(errno)) return errno;
    break;  // both files' positions are where the kernel stopped
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = Host().read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t w = Host().write(dst, buf.data() + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      done += static_cast<size_t>(w);
    }
  }
}

struct ExistingTarget {
  bool exists = false;
  struct stat st {};
};

// Checks that the target of a copy can be (re)written: the rules CopyFileA applies to the
// file it creates with CREATE_NEW (failIfExists) or CREATE_ALWAYS.
DWORD CheckCopyTarget(const ResolvedPath& to, bool failIfExists, DWORD sourceAttributes, ExistingTarget& target) {
  if (to.exists && to.isDirectory) return ERROR_ACCESS_DENIED;
  if (!to.exists && !to.parentExists) return ERROR_PATH_NOT_FOUND;
  if (to.exists && failIfExists) return ERROR_FILE_EXISTS;
  if (ReadOnlyDrive(to.path.drive)) return ERROR_ACCESS_DENIED;
  if (to.exists) {
    if (Host().stat(to.host.c_str(), &target.st) != 0) return HostErrorToWin32(errno);
    target.exists = true;
    DWORD attrs = EntryAttributes(to.path, target.st);
    if (attrs & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    // The target is recreated with the source's attributes: a hidden or system file is not
    // replaced by one that is neither, as with CREATE_ALWAYS.
    for (DWORD bit : {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM})
      if ((attrs & bit) && !(sourceAttributes & bit)) return ERROR_ACCESS_DENIED;
    if (IsLockedFile(to.path) || IsHeldHiveFile(to.path)) return ERROR_SHARING_VIOLATION;
    if (ShareConflict(FileKey(target.st.st_dev, target.st.st_ino), kFileWrite, 0)) return ERROR_SHARING_VIOLATION;
  } else if (IsHeldHiveFile(to.path)) {
    return ERROR_SHARING_VIOLATION;  // a hive's log the system holds even before it is written
  }
  return ERROR_SUCCESS;
}

// Copies a resolved file to a checked target: no partial target is left on failure.
DWORD CopyResolved(const ResolvedPath& from, const struct stat& srcSt, const ResolvedPath& to,
                   const ExistingTarget& target) {
  uint64_t srcSize = static_cast<uint64_t>(srcSt.st_size);
  uint64_t oldSize = target.exists ? static_cast<uint64_t>(target.st.st_size) : 0;
  if (!DriveFits(to.path.drive, oldSize, srcSize)) return ERROR_DISK_FULL;
  int src = Host().open(from.host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (src < 0) return HostErrorToWin32(errno);
  int dst = Host().open(to.host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (dst < 0) {
    int err = errno;
    Host().close(src);
    return HostErrorToWin32(err);
  }
  if (!target.exists) NoteHostEntryAdded(to.host);
  int err = CopyBytes(src, dst);
  Host().close(src);
  if (err == 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1] = srcSt.st_mtim;
    Host().futimens(dst, times);
  }
  Host().close(dst);
  AccountFileSize(to.path.drive, oldSize, 0);
  if (err != 0) {
    if (Host().unlink(to.host.c_str()) == 0) NoteHostEntryRemoved(to.host);
    ForgetShortName(to.host);
    ForgetAttributes(to.path);
    return HostErrorToWin32(err);
  }
  AccountFileSize(to.path.drive, 0, srcSize);
  DWORD attrs = EntryAttributes(from.path, srcSt);
  if (attrs & FILE_ATTRIBUTE_READONLY) Host().chmod(to.host.c_str(), 0444);
  KeepAttributes(to.path, false, (attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE);
  return ERROR_SUCCESS;
}

// The checks DeleteFileA makes on an existing file.
DWORD CheckDeletable(const ResolvedPath& r, const struct stat& st) {
  if (ReadOnlyDrive(r.path.drive)) return ERROR_ACCESS_DENIED;
  if (EntryAttributes(r.path, st) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  if (IsRunningProgramFile(r.path)) return ERROR_ACCESS_DENIED;
  if (IsLockedFile(r.path) || IsHeldHiveFile(r.path)) return ERROR_SHARING_VIOLATION;
  if (ShareConflict(FileKey(st.st_dev, st.st_ino), kFileDelete, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

DWORD UnlinkResolved(const ResolvedPath& r, const struct stat& st) {
  if (Host().unlink(r.host.c_str()) != 0) return HostErrorToWin32(errno);
  NoteHostEntryRemoved(r.host);
  AccountFileSize(r.path.drive, static_cast<uint64_t>(st.st_size), 0);
  ForgetShortName(r.host);
  ForgetAttributes(r.path);
  return ERROR_SUCCESS;
}

}  // namespace

FileObject::~FileObject() {
  Unregister(this);
  if (fd >= 0) Host().close(fd);
  if (deleteOnClose && Machine::IsBooted()) {
    struct stat st;
    if (Host().lstat(host.c_str(), &st) == 0 && st.st_ino == ino && Host().unlink(host.c_str()) == 0) {
      NoteHostEntryRemoved(host);
      AccountFileSize(path.drive, static_cast<uint64_t>(st.st_size), 0);
      ForgetShortName(host);
      ForgetAttributes(path);
    }
  }
}

DWORD HostErrorToWin32(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: case EINVAL: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD CopyOutString(const std::string& text, char* buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t ticks = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                   static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

struct timespec FromFileTime(const FILETIME& ft) {
  uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts;
  uint64_t secs = ticks / 10000000ull;
  ts.tv_sec = secs >= 11644473600ull ? static_cast<time_t>(secs - 11644473600ull) : 0;
  ts.tv_nsec = static_cast<long>((ticks % 10000000ull) * 100);
  return ts;
}

DWORD OpenFileObject(std::string_view winPath, const OpenRequest& q, std::shared_ptr<FileObject>& out, bool& existed) {
  if (q.disposition < CREATE_NEW || q.disposition > TRUNCATE_EXISTING) return ERROR_INVALID_PARAMETER;
  unsigned access = NormalizeAccess(q.access);
  if (q.flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) access |= kFileDelete;
  if (q.disposition == TRUNCATE_EXISTING && !(access & kFileWrite)) return ERROR_INVALID_PARAMETER;
  ResolvedPath r;
  DWORD e = Resolve(winPath, r);
  if (e != ERROR_SUCCESS) return e;
  // A trailing backslash names a directory, and a file open takes none: NT 4.0 refuses the
  // name (ERROR_INVALID_NAME) whether the folder exists or not, and whatever the disposition,
  // so "C:\QX7LOG\" is neither opened nor created. When the folder's parent is missing, the
  // path is not found first. A root ("C:\") is no name with a separator.
  if (!r.path.IsRoot() && EndsInSeparator(winPath)) return r.parentExists ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;
  bool truncate = q.disposition == CREATE_ALWAYS || q.disposition == TRUNCATE_EXISTING;
  bool writes = (access & kFileWrite) || truncate;
  int flags = O_CLOEXEC | ((access & kFileWrite) ? ((access & kFileRead) ? O_RDWR : O_WRONLY) : O_RDONLY);
  // Windows opens a file for truncation with write access of its own.
  if (truncate && !(access & kFileWrite)) flags = (flags & ~O_ACCMODE) | O_RDWR;
  DWORD given = q.flagsAndAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_ARCHIVE);
  int fd = -1;
  uint64_t oldSize = 0;
  bool archiveKept = false;  // the open gave the file its archive bit already
  if (r.exists) {
    if (r.isDirectory) return q.disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED;
    if (q.disposition == CREATE_NEW) return ERROR_FILE_EXISTS;
    struct stat st;
    if (!StatResolved(r, st)) return HostErrorToWin32(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    DWORD attrs = EntryAttributes(r.path, st);
    if ((writes || (access & kFileDelete)) && (ReadOnlyDrive(r.path.drive) || (attrs & FILE_ATTRIBUTE_READONLY)))
      return ERROR_ACCESS_DENIED;
    if (q.disposition == CREATE_ALWAYS &&
        (((attrs & FILE_ATTRIBUTE_HIDDEN) && !(given & FILE_ATTRIBUTE_HIDDEN)) ||
         ((attrs & FILE_ATTRIBUTE_SYSTEM) && !(given & FILE_ATTRIBUTE_SYSTEM))))
      return ERROR_ACCESS_DENIED;
    if ((writes || (access & kFileDelete)) && IsLockedFile(r.path)) return ERROR_SHARING_VIOLATION;
    if ((writes || (access & (kFileRead | kFileDelete))) && IsHeldHiveFile(r.path)) return ERROR_SHARING_VIOLATION;
    if (ShareConflict(FileKey(st.st_dev, st.st_ino), access | (truncate ? kFileWrite : 0u), q.share))
      return ERROR_SHARING_VIOLATION;
    oldSize = static_cast<uint64_t>(st.st_size);
    fd = Host().open(r.host.c_str(), flags | (truncate ? O_TRUNC : 0), 0);
    if (fd < 0) return HostErrorToWin32(errno);
    if (truncate) {
      AccountFileSize(r.path.drive, oldSize, 0);
      if (q.disposition == CREATE_ALWAYS) {
        if (given & FILE_ATTRIBUTE_READONLY) Host().chmod(r.host.c_str(), 0444);
        KeepAttributes(r.path, false, (given & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
        archiveKept = true;
      }
    }
    existed = true;
  } else {
    if (!r.parentExists) return ERROR_PATH_NOT_FOUND;
    if ((writes || (access & (kFileRead | kFileDelete))) && IsHeldHiveFile(r.path)) return ERROR_SHARING_VIOLATION;
    if (q.disposition == OPEN_EXISTING || q.disposition == TRUNCATE_EXISTING) return ERROR_FILE_NOT_FOUND;
    if (ReadOnlyDrive(r.path.drive)) return ERROR_ACCESS_DENIED;
    mode_t mode = (given & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    if (!(flags & (O_WRONLY | O_RDWR))) flags = (flags & ~O_ACCMODE) | O_RDONLY;
    fd = Host().open(r.host.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0) return HostErrorToWin32(errno);
    NoteHostEntryAdded(r.host);
    ForgetShortName(r.host);  // a name gone behind our back must not lend its short name
    KeepAttributes(r.path, false, (given & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_ARCHIVE);
    archiveKept = true;
    existed = false;
  }
  struct stat st;
  if (Host().fstat(fd, &st) != 0) {
    int err = errno;
    Host().close(fd);
    return HostErrorToWin32(err);
  }
  auto f = std::make_shared<FileObject>();
  f->fd = fd;
  f->access = access;
  f->share = q.share;
  f->appendOnly = (q.access & FILE_APPEND_DATA) && !(q.access & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL));
  f->deleteOnClose = (q.flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  f->path = r.path;
  f->host = r.host;
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  // A file this open created or replaced has its archive bit: its first write need not set it.
  f->archiveMarked = archiveKept && (access & kFileWrite);
  // No other open may write a file this one does not share for writing.
  f->sizeKnown = !(q.share & FILE_SHARE_WRITE);
  f->size = static_cast<uint64_t>(st.st_size);
  Register(f.get());
  out = std::move(f);
  return ERROR_SUCCESS;
}

namespace {

// The size of an open file: the one its handle keeps when it may, else the host's.
DWORD KnownSize(FileObject& f, uint64_t& size) {
  if (f.sizeKnown) {
    size = f.size;
    return ERROR_SUCCESS;
  }
  return FileObjectSize(f, size);
}

}  // namespace

DWORD ReadFileObject(FileObject& f, void* buffer, DWORD count, DWORD& done) {
  if (!(f.access & kFileRead)) return ERROR_ACCESS_DENIED;
  size_t got = 0;
  char* p = static_cast<char*>(buffer);
  while (got < count) {
    ssize_t n = Host().pread(f.fd, p + got, count - got, static_cast<off_t>(f.position + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HostErrorToWin32(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  f.position += got;
  done = static_cast<DWORD>(got);
  return ERROR_SUCCESS;
}

DWORD WriteFileObject(FileObject& f, const void* buffer, DWORD count, DWORD& done) {
  if (!(f.access & kFileWrite)) return ERROR_ACCESS_DENIED;
  if (count == 0) {
    done = 0;
    return ERROR_SUCCESS;
  }
  struct stat st;
  if (Host().fstat(f.fd, &st) != 0) return HostErrorToWin32(errno);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t offset = f.appendOnly ? size : f.position;
  uint64_t newSize = std::max(size, offset + count);
  if (!DriveFits(f.path.drive, size, newSize)) return ERROR_DISK_FULL;
  size_t put = 0;
  const char* p = static_cast<const char*>(buffer);
  int err = 0;
  while (put < count) {
    ssize_t n = Host().pwrite(f.fd, p + put, count - put, static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    put += static_cast<size_t>(n);
  }
  if (err) {
    // All or nothing: a write the disk could not take leaves the file as it was in size.
    if (newSize > size && Host().ftruncate(f.fd, static_cast<off_t>(size)) != 0) f.sizeKnown = false;
    return HostErrorToWin32(err);
  }
  f.size = newSize;
  AccountFileSize(f.path.drive, size, newSize);
  if (!f.archiveMarked) {
    f.archiveMarked = true;
    KeepAttributes(f.path, false, KeptAttributes(f.path, false) | FILE_ATTRIBUTE_ARCHIVE);
  }
  f.position = offset + count;
  done = count;
  return ERROR_SUCCESS;
}

DWORD ReadableBytes(FileObject& from, DWORD count, DWORD& readable) {
  if (!(from.access & kFileRead)) return ERROR_ACCESS_DENIED;
  uint64_t size = 0;
  DWORD e = KnownSize(from, size);
  if (e != ERROR_SUCCESS) return e;
  readable = size > from.position ? static_cast<DWORD>(std::min<uint64_t>(count, size - from.position)) : 0;
  return ERROR_SUCCESS;
}

namespace {

// Moves count bytes from in at inAt to out at outAt: in the kernel while it takes them, then
// through the buffer. Returns 0, an errno, or kEndedFirst for a source shorter than count.
constexpr int kEndedFirst = -1;

int MoveBytes(int in, off_t inAt, int out, off_t outAt, size_t count, char* buffer, size_t bufferSize) {
  size_t moved = 0;
  bool inKernel = true;
  while (moved < count) {
    if (inKernel) {
      off_t from = inAt + static_cast<off_t>(moved), to = outAt + static_cast<off_t>(moved);
      ssize_t n = Host().copy_file_range(in, &from, out, &to, count - moved, 0);
      if (n > 0) {
        moved += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return kEndedFirst;
      if (!KernelCannotCopy(errno)) return errno;
      inKernel = false;  // these file systems cannot: the buffer from here on
    }
    size_t piece = std::min(bufferSize, count - moved);
    if (!ReadHostAt(in, buffer, piece, inAt + static_cast<off_t>(moved))) return errno == EIO ? kEndedFirst : errno;
    if (!WriteHostAt(out, buffer, piece, outAt + static_cast<off_t>(moved))) return errno;
    moved += piece;
  }
  return 0;
}

}  // namespace

DWORD TransferFileObject(FileObject& from, FileObject& f, DWORD count, void* buffer, DWORD bufferSize, DWORD& done) {
  if (!(from.access & kFileRead) || !(f.access & kFileWrite)) return ERROR_ACCESS_DENIED;
  if (count == 0) {
    done = 0;
    return ERROR_SUCCESS;
  }
  uint64_t size = 0;
  DWORD e = KnownSize(f, size);
  if (e != ERROR_SUCCESS) return e;
  uint64_t offset = f.appendOnly ? size : f.position;
  uint64_t newSize = std::max(size, offset + count);
  if (!DriveFits(f.path.drive, size, newSize)) return ERROR_DISK_FULL;
  int err = MoveBytes(from.fd, static_cast<off_t>(from.position), f.fd, static_cast<off_t>(offset), count,
                      static_cast<char*>(buffer), bufferSize);
  if (err) {
    // All or nothing, as WriteFileObject: the target keeps its size.
    if (newSize > size && Host().ftruncate(f.fd, static_cast<off_t>(size)) != 0) f.sizeKnown = false;
    return err == kEndedFirst ? ERROR_HANDLE_EOF : HostErrorToWin32(err);
  }
  f.size = newSize;
  AccountFileSize(f.path.drive, size, newSize);
  if (!f.archiveMarked) {
    f.archiveMarked = true;
    KeepAttributes(f.path, false, KeptAttributes(f.path, false) | FILE_ATTRIBUTE_ARCHIVE);
  }
  from.position += count;
  f.position = offset + count;
  done = count;
  return ERROR_SUCCESS;
}

DWORD FileObjectSize(FileObject& f, uint64_t& size) {
  struct stat st;
  if (Host().fstat(f.fd, &st) != 0) return HostErrorToWin32(errno);
  size = static_cast<uint64_t>(st.st_size);
  return ERROR_SUCCESS;
}

DWORD SetFileObjectEnd(FileObject& f) {
  if (!(f.access & kFileWrite)) return ERROR_ACCESS_DENIED;
  uint64_t size = 0;
  DWORD e = FileObjectSize(f, size);
  if (e != ERROR_SUCCESS) return e;
  if (!DriveFits(f.path.drive, size, f.position)) return ERROR_DISK_FULL;
  if (Host().ftruncate(f.fd, static_cast<off_t>(f.position)) != 0) return HostErrorToWin32(errno);
  f.size = f.position;
  AccountFileSize(f.path.drive, size, f.position);
  return ERROR_SUCCESS;
}

DWORD CopyFilePath(std::string_view fromPath, std::string_view toPath, bool failIfExists) {
  ResolvedPath from, to;
  DWORD e = Resolve(fromPath, from);
  if (e != ERROR_SUCCESS) return e;
  if (!from.exists) return MissingError(from);
  if (from.isDirectory) return ERROR_ACCESS_DENIED;
  struct stat srcSt;
  if (!StatResolved(from, srcSt)) return HostErrorToWin32(errno);
  // The source is read with FILE_SHARE_READ: a writer of it stands in the way, and so does
  // the system holding a hive.
  if (ShareConflict(FileKey(srcSt.st_dev, srcSt.st_ino), kFileRead, FILE_SHARE_READ) || IsHeldHiveFile(from.path))
    return ERROR_SHARING_VIOLATION;
  e = Resolve(toPath, to);
  if (e != ERROR_SUCCESS) return e;
  ExistingTarget target;
  e = CheckCopyTarget(to, failIfExists, EntryAttributes(from.path, srcSt), target);
  if (e != ERROR_SUCCESS) return e;
  // The source is open while the target is opened for writing with no sharing.
  if (target.exists && target.st.st_dev == srcSt.st_dev && target.st.st_ino == srcSt.st_ino)
    return ERROR_SHARING_VIOLATION;
  return CopyResolved(from, srcSt, to, target);
}

DWORD MoveFilePath(std::string_view fromPath, std::string_view toPath, bool replaceExisting, bool copyAllowed) {
  ResolvedPath from, to;
  DWORD e = Resolve(fromPath, from);
  if (e != ERROR_SUCCESS) return e;
  if (!from.exists) return MissingError(from);
  e = Resolve(toPath, to);
  if (e != ERROR_SUCCESS) return e;
  if (from.path.IsRoot() || to.path.IsRoot()) return ERROR_ACCESS_DENIED;
  struct stat srcSt;
  if (!StatResolved(from, srcSt)) return HostErrorToWin32(errno);
  bool caseRename = false;
  if (to.exists) {
    struct stat dstSt;
    if (Host().stat(to.host.c_str(), &dstSt) == 0 && dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino &&
        SameFolder(from.path, to.path)) {
      caseRename = true;  // "a.txt" to "A.TXT": the same entry under a new spelling
      WinPath asked;
      if (MakeAbsolute(toPath, asked) != ERROR_SUCCESS || asked.parts.empty()) return ERROR_ALREADY_EXISTS;
      to.path.parts.back() = asked.parts.back();
      to.host = to.host.substr(0, to.host.find_last_of('/') + 1) + asked.parts.back();
    } else if (!replaceExisting) {
      return ERROR_ALREADY_EXISTS;
    }
  }
  // A file replaces another in one rename on the same drive, so the target's name never
  // goes missing; the old file's size, short name and attributes go with it.
  ExistingTarget replaced;
  if (to.exists && !caseRename) {
    if (from.isDirectory || to.isDirectory) return ERROR_ACCESS_DENIED;
    if (Host().stat(to.host.c_str(), &replaced.st) != 0) return HostErrorToWin32(errno);
    replaced.exists = true;
    e = CheckDeletable(to, replaced.st);
    if (e != ERROR_SUCCESS) return e;
  }
  if (!to.parentExists) return ERROR_PATH_NOT_FOUND;
  if (ReadOnlyDrive(from.path.drive) || ReadOnlyDrive(to.path.drive)) return ERROR_ACCESS_DENIED;
  if (!from.isDirectory) {
    if (IsRunningProgramFile(from.path)) return ERROR_ACCESS_DENIED;
    if (IsLockedFile(from.path) || IsHeldHiveFile(from.path)) return ERROR_SHARING_VIOLATION;
    if (ShareConflict(FileKey(srcSt.st_dev, srcSt.st_ino), kFileDelete, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      return ERROR_SHARING_VIOLATION;
  } else {
    e = FolderInUse(from.path);
    if (e != ERROR_SUCCESS) return e;
  }
  if (from.path.drive == to.path.drive) {
    if (Host().rename(from.host.c_str(), to.host.c_str()) == 0) {
      NoteHostEntryRemoved(from.host);
      NoteHostEntryAdded(to.host);
      if (replaced.exists) {
        AccountFileSize(to.path.drive, static_cast<uint64_t>(replaced.st.st_size), 0);
        ForgetShortName(to.host);
        ForgetAttributes(to.path);
      }
      MoveShortNames(from.host, to.host);
      if (!caseRename) MoveAttributes(from.path, to.path);
      return ERROR_SUCCESS;
    }
    if (errno != EXDEV) return HostErrorToWin32(errno);
  }
  // Across drives a file is copied, then the source deleted; a folder cannot move so.
  if (from.isDirectory || !copyAllowed) return ERROR_NOT_SAME_DEVICE;
  e = CopyResolved(from, srcSt, to, replaced);
  if (e != ERROR_SUCCESS) return e;
  e = UnlinkResolved(from, srcSt);
  if (e != ERROR_SUCCESS) {
    if (Host().unlink(to.host.c_str()) == 0) NoteHostEntryRemoved(to.host);
    AccountFileSize(to.path.drive, static_cast<uint64_t>(srcSt.st_size), 0);
    ForgetAttributes(to.path);
    return e;
  }
  return ERROR_SUCCESS;
}

DWORD DeleteFilePath(std::string_view path) {
  ResolvedPath r;
  DWORD e = Resolve(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return MissingError(r);
  if (r.isDirectory) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (!StatResolved(r, st)) return HostErrorToWin32(errno);
  e = CheckDeletable(r, st);
  if (e != ERROR_SUCCESS) return e;
  return UnlinkResolved(r, st);
}

DWORD FileAttributesOf(std::string_view path, DWORD& attributes) {
  ResolvedPath r;
  DWORD e = Resolve(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return MissingError(r);
  struct stat st;
  if (!StatResolved(r, st)) return HostErrorToWin32(errno);
  attributes = EntryAttributes(r.path, st);
  return ERROR_SUCCESS;
}

DWORD SetFileAttributesPath(std::string_view path, DWORD attributes) {
  ResolvedPath r;
  DWORD e = Resolve(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return MissingError(r);
  if (ReadOnlyDrive(r.path.drive)) return ERROR_ACCESS_DENIED;
  struct stat st;
  if (!StatResolved(r, st)) return HostErrorToWin32(errno);
  DWORD bits = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE);
  if (r.path.IsRoot()) return ERROR_SUCCESS;
  if (S_ISDIR(st.st_mode)) {
    KeepAttributes(r.path, true, bits);
    return ERROR_SUCCESS;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (bits & FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (Host().chmod(r.host.c_str(), mode) != 0) return HostErrorToWin32(errno);
  KeepAttributes(r.path, false, bits & ~FILE_ATTRIBUTE_READONLY);
  RearmArchiveMarks(FileKey(st.st_dev, st.st_ino));
  return ERROR_SUCCESS;
}

DWORD CreateDirectoryPath(std::string_view path) {
  ResolvedPath r;
  DWORD e = Resolve(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (r.path.IsRoot()) return ERROR_ACCESS_DENIED;
  if (r.exists) return ERROR_ALREADY_EXISTS;
  if (!r.parentExists) return ERROR_PATH_NOT_FOUND;
  if (ReadOnlyDrive(r.path.drive)) return ERROR_ACCESS_DENIED;
  if (Host().mkdir(r.host.c_str(), 0755) != 0) return HostErrorToWin32(errno);
  NoteHostEntryAdded(r.host);
  ForgetShortName(r.host);
  ForgetAttributes(r.path);
  return ERROR_SUCCESS;
}

DWORD RemoveDirectoryPath(std::string_view path) {
  ResolvedPath r;
  DWORD e = Resolve(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return MissingError(r);
  if (!r.isDirectory) return ERROR_DIRECTORY;
  if (r.path.IsRoot()) return ERROR_ACCESS_DENIED;
  if (ReadOnlyDrive(r.path.drive)) return ERROR_ACCESS_DENIED;
  if (KeptAttributes(r.path, true) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  // The process holds its current directory open, as Windows NT does.
  if (EqualsNoCase(CurrentDirectory().Text(), r.path.Text())) return ERROR_SHARING_VIOLATION;
  struct stat st;
  if (Host().lstat(r.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (Host().unlink(r.host.c_str()) != 0) return HostErrorToWin32(errno);
  } else if (Host().rmdir(r.host.c_str()) != 0) {
    return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : HostErrorToWin32(errno);
  }
  NoteHostEntryRemoved(r.host);
  ForgetShortName(r.host);
  ForgetAttributes(r.path);
  return ERROR_SUCCESS;
}

}  // namespace qx7::machine
