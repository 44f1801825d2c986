/*
 * Wraps the host's POSIX file calls behind a replaceable table and builds whole-file reads, atomic
 * writes, folder creation and change detection on top of it. The helpers reach the system through
 * Host(), so an entry replaced there changes what they do. Change detection compares a caller-held
 * stamp with a fresh stat, and can skip even the stat within one numbered call of the thread.
 * Flushes pass through one process-wide switch: while a DeferredHostSyncs holds it on they are
 * skipped, and Finish makes up for them with a single syncfs.
 */
#include "image/host_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "image/machine_error.h"

namespace qx7::machine {

namespace {

std::atomic<unsigned long long> g_nameChanges{0};

// The calls that may make or remove a name count it, whether they succeed or not.
int HostOpen(const char* path, int flags, mode_t mode) {
  // Counts even if the file already exists, since the flags alone can't tell whether a name will
  // be made.
  if (flags & O_CREAT) ++g_nameChanges;
  return ::open(path, flags, mode);
}
int HostRename(const char* from, const char* to) {
  ++g_nameChanges;
  return ::rename(from, to);
}
int HostUnlink(const char* path) {
  ++g_nameChanges;
  return ::unlink(path);
}
int HostMkdir(const char* path, mode_t mode) {
  ++g_nameChanges;
  return ::mkdir(path, mode);
}
int HostRmdir(const char* path) {
  ++g_nameChanges;
  return ::rmdir(path);
}
int HostStat(const char* path, struct stat* st) { return ::stat(path, st); }
int HostLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int HostFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int HostFstatat(int dirFd, const char* name, struct stat* st, int flags) { return ::fstatat(dirFd, name, st, flags); }
int HostChmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int HostFutimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int HostStatvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }
ssize_t HostCopyFileRange(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t count, unsigned flags) {
  return ::copy_file_range(fdIn, offIn, fdOut, offOut, count, flags);
}

void* HostMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return ::mmap(addr, length, prot, flags, fd, offset);
}

// Filled by position, so the order must match the fields of HostCalls. Neighbours such as
// HostUnlink and HostRmdir, or fsync and fdatasync, share a signature, and swapping them would
// still compile.
const HostCalls kDefaultHostCalls = {
    HostOpen, ::close, ::read, ::write, ::pread, ::pwrite, ::fsync, ::fdatasync, ::ftruncate,
    HostRename, HostUnlink, HostMkdir, HostRmdir, HostStat, HostLstat, HostFstat,
    HostChmod, HostFutimens, HostStatvfs, ::flock, HostCopyFileRange, ::syncfs,
    HostMmap, ::munmap, HostFstatat,
};

HostCalls g_host = kDefaultHostCalls;

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", so the result can always be opened
// as a folder name.
std::string Parent(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

HostCalls& Host() { return g_host; }
void ResetHostCalls() { g_host = kDefaultHostCalls; }
unsigned long long HostNameChanges() { return g_nameChanges; }

// Loops because pread may return less than asked: for 10 bytes, a first read of 4 is followed by
// one for 6 at at + 4. The file ending early counts as failure with errno set to EIO, as pread
// itself sets none. On failure out may be partly filled.
bool ReadHostAt(int fd, void* out, size_t size, off_t at) {
  auto* p = static_cast<char*>(out);
  for (size_t done = 0; done < size;) {
    ssize_t n = Host().pread(fd, p + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteHostAt(int fd, const void* data, size_t size, off_t at) {
  const auto* p = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    ssize_t n = Host().pwrite(fd, p + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadHostFile(const std::string& path, std::string& out) {
  int fd = Host().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string data;
  // Sized once up front: a hive of tens of megabytes is not grown by doubling.
  struct stat st;
  // Only a hint: if fstat fails or the size is out of date, the loop below still reads to the end
  // of the file.
  if (Host().fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = Host().read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, and the caller needs the reason the read failed.
      int err = errno;
      Host().close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  Host().close(fd);
  // out changes only here, so a failed read leaves the caller's old text whole.
  out.swap(data);
  return true;
}

namespace {

// A file put in place by rename normally shows up by its inode, even with equal size and time.
bool SameFile(const HostFileStamp& stamp, const struct stat& st) {
  return stamp.exists && stamp.size == st.st_size && stamp.ino == st.st_ino &&
         stamp.mtime.tv_sec == st.st_mtim.tv_sec && stamp.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

void SetStamp(HostFileStamp& stamp, const struct stat& st) {
  stamp.known = true;
  stamp.exists = true;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
}

}  // namespace

namespace {

std::atomic<unsigned long long> g_nextCall{0};
// Numbers are handed out from 1, so 0 can't clash with a real call.
thread_local unsigned long long t_call = 0;  // 0: outside every call
thread_local int t_callDepth = 0;

}  // namespace

void EnterHostFileCall() {
  // Only the outermost entry takes a number; nested ones share it, so a file checked in the outer
  // call isn't checked again in the inner one. Each entry needs its LeaveHostFileCall on the same
  // thread.
  if (t_callDepth++ == 0) t_call = ++g_nextCall;
}

void LeaveHostFileCall() {
  if (--t_callDepth == 0) t_call = 0;
}

void RenewHostFileChecks() {
  // A new number makes every checkedIn of this call out of date, so the next kOncePerCall check
  // does a stat again.
  if (t_callDepth > 0) t_call = ++g_nextCall;
}

unsigned long long CurrentHostFileCall() { return t_call; }

HostFileChange ReadHostFileIfChanged(const std::string& path, HostFileStamp& stamp, std::string& text,
                                     HostFileCheck check) {
  if (check == HostFileCheck::kOncePerCall && t_call != 0 && stamp.known && stamp.checkedIn == t_call)
    return HostFileChange::kUnchanged;
  struct stat st;
  if (Host().stat(path.c_str(), &st) != 0) {
    // A file that stays missing is reported as kMissing once, then as kUnchanged.
    if (stamp.known && !stamp.exists) {
      stamp.checkedIn = t_call;
      return HostFileChange::kUnchanged;
    }
    stamp = HostFileStamp{true, false};
    stamp.checkedIn = t_call;
    return HostFileChange::kMissing;
  }
  if (stamp.known && SameFile(stamp, st)) {
    stamp.checkedIn = t_call;
    return HostFileChange::kUnchanged;
  }
  // Marked as absent before the read: if it fails, the stamp matches no existing file and the next
  // check that does a stat tries again.
  stamp = HostFileStamp{true, false};
  stamp.checkedIn = t_call;
  if (!ReadHostFile(path, text)) return HostFileChange::kMissing;
  // Uses the stat taken before the read. If the file changes in between, the stamp is older than
  // the text and the next comparison leads to another read.
  SetStamp(stamp, st);
  return HostFileChange::kRead;
}

// Lets a caller that has just written the file take its new state as known, so the next check
// doesn't read it back. If stat fails the old stamp stays.
void StampHostFile(const std::string& path, HostFileStamp& stamp) {
  struct stat st;
  if (Host().stat(path.c_str(), &st) == 0) SetStamp(stamp, st);
}

namespace {
std::atomic<bool> g_deferSyncs{false};
}  // namespace

DeferredHostSyncs::DeferredHostSyncs() { g_deferSyncs = true; }
DeferredHostSyncs::~DeferredHostSyncs() { g_deferSyncs = false; }

// syncfs covers the whole filesystem that holds folder, and no other. Flushing is switched back on
// first, so it stays on even if this throws. The destructor alone flushes nothing.
void DeferredHostSyncs::Finish(const std::string& folder) {
  g_deferSyncs = false;
  int fd = Host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowHostError("open folder", folder, errno);
  if (Host().syncfs(fd) != 0) {
    int err = errno;
    Host().close(fd);
    ThrowHostError("syncfs", folder, err);
  }
  Host().close(fd);
}

int SyncHostFile(int fd) { return g_deferSyncs ? 0 : Host().fsync(fd); }
int SyncHostFileData(int fd) { return g_deferSyncs ? 0 : Host().fdatasync(fd); }

void SyncHostFolder(const std::string& folder) {
  if (g_deferSyncs) return;
  int fd = Host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) ThrowHostError("open folder", folder, errno);
  if (Host().fsync(fd) != 0) {
    int err = errno;
    Host().close(fd);
    ThrowHostError("fsync folder", folder, err);
  }
  Host().close(fd);
}

// The temporary file lies beside path, so the rename stays within one filesystem and readers see
// either the old or the new content. A failure up to the rename leaves path as it was; an
// exception from the folder flush comes when path already names the new data.
void WriteHostFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  int fd = Host().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowHostError("create", tmp, errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = Host().write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      Host().close(fd);
      Host().unlink(tmp.c_str());
      ThrowHostError("write", tmp, err);
    }
    done += static_cast<size_t>(n);
  }
  // The data is on disk before the name points at it: a crash after the rename never leaves
  // path naming a file whose bytes were lost.
  if (!g_deferSyncs && Host().fsync(fd) != 0) {
    int err = errno;
    Host().close(fd);
    Host().unlink(tmp.c_str());
    ThrowHostError("fsync", tmp, err);
  }
  Host().close(fd);
  if (Host().rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    Host().unlink(tmp.c_str());
    ThrowHostError("rename over", path, err);
  }
  // The rename is a change of the folder: without its flush a crash may bring the old file back.
  SyncHostFolder(Parent(path));
}

// Works from the top down: for "/a/b/c" with only "/a" present, the recursion makes "/a/b" first,
// then "/a/b/c".
void MakeHostDirs(const std::string& path) {
  if (path.empty()) return;
  struct stat st;
  if (Host().stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    ThrowHostError("create folder", path, ENOTDIR);
  }
  std::string parent = Parent(path);
  if (parent != path && parent != "." && parent != "/") MakeHostDirs(parent);
  // EEXIST is accepted because another process or thread may make the folder between the stat and
  // this call.
  if (Host().mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) ThrowHostError("create folder", path, errno);
}

}  // namespace qx7::machine
