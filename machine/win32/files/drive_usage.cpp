// Drive capacity and usage. The used bytes of a drive with a capacity are counted once (a
// walk of its folder, file sizes rounded up to the cluster) and then updated by every change
// the file calls make, so a write costs no walk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "win32/files/file_system.h"

namespace qx7::machine {

namespace {

struct State {
  std::mutex mutex;
  std::map<char, uint64_t> used;  // drives whose usage is known
  // The file sizes of the host folders of read-only drives: the medium may be mounted twice
  // (as D: and as the drive of a response file beside it, with another cluster size), and
  // its tree, the largest to count, is walked once.
  std::map<std::string, std::vector<uint64_t>> readOnlySizes;
};

State& Usage() {
  static State state;
  return state;
}

uint64_t Rounded(uint64_t size, uint64_t cluster) { return (size + cluster - 1) / cluster * cluster; }

// The sizes of the regular files below folder, into sizes. Symbolic links are not followed:
// whatever they point at is counted where it lives.
void Walk(const std::string& folder, int depth, std::vector<uint64_t>& sizes) {
  if (depth > 64) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    // Each entry by its name inside the open folder: no walk of the folder's path per file.
    struct stat st;
    if (Host().fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(folder + "/" + n, depth + 1, sizes);
    } else if (S_ISREG(st.st_mode)) {
      sizes.push_back(static_cast<uint64_t>(st.st_size));
    }
  }
  ::closedir(dir);
}

// Caller holds the mutex.
uint64_t UsedLocked(State& s, const DriveConfig& d) {
  auto it = s.used.find(d.letter);
  if (it != s.used.end()) return it->second;
  std::string folder = Machine::Current().DriveHostFolder(d.letter);
  std::vector<uint64_t> walked;
  std::vector<uint64_t>* sizes = &walked;
  if (d.readOnly()) {
    auto known = s.readOnlySizes.find(folder);
    if (known == s.readOnlySizes.end()) {
      known = s.readOnlySizes.emplace(folder, std::vector<uint64_t>{}).first;
      Walk(folder, 0, known->second);
    }
    sizes = &known->second;
  } else {
    Walk(folder, 0, walked);
  }
  uint64_t used = 0;
  for (uint64_t size : *sizes) used += Rounded(size, d.clusterBytes);
  s.used[d.letter] = used;
  return used;
}

SubsystemRegistrar g_usageHooks({"drive usage", 40,
                                 [] {
                                   auto& s = Usage();
                                   std::lock_guard lock(s.mutex);
                                   s.used.clear();
                                   s.readOnlySizes.clear();
                                 },
                                 nullptr,
                                 [] {
                                   auto& s = Usage();
                                   std::lock_guard lock(s.mutex);
                                   s.used.clear();
                                   s.readOnlySizes.clear();
                                 }});

}  // namespace

void InvalidateDriveUsage() {
  const MachineConfig& config = Machine::Current().config();
  auto& s = Usage();
  std::lock_guard lock(s.mutex);
  // No process of the machine writes to a read-only drive (the medium, often the largest
  // tree to count): its figure stays.
  for (auto it = s.used.begin(); it != s.used.end();) {
    const DriveConfig* d = config.FindDrive(it->first);
    it = d && d->readOnly() ? std::next(it) : s.used.erase(it);
  }
}

bool DriveFits(char drive, uint64_t oldSize, uint64_t newSize) {
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  if (!d || d->capacityBytes == 0 || newSize <= oldSize) return true;
  uint64_t grow = Rounded(newSize, d->clusterBytes) - Rounded(oldSize, d->clusterBytes);
  if (grow == 0) return true;
  auto& s = Usage();
  std::lock_guard lock(s.mutex);
  uint64_t used = UsedLocked(s, *d);
  return used + grow <= d->capacityBytes;
}

void AccountFileSize(char drive, uint64_t oldSize, uint64_t newSize) {
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  if (!d || d->capacityBytes == 0) return;
  auto& s = Usage();
  std::lock_guard lock(s.mutex);
  auto it = s.used.find(drive);
  if (it == s.used.end()) return;  // counted afresh when first needed
  uint64_t before = Rounded(oldSize, d->clusterBytes), after = Rounded(newSize, d->clusterBytes);
  it->second = it->second + after >= before ? it->second + after - before : 0;
}

DWORD DriveSpace(char drive, uint64_t& totalBytes, uint64_t& freeBytes, bool wantTotal) {
  Machine& m = Machine::Current();
  const DriveConfig* d = m.config().FindDrive(drive);
  if (!d) return ERROR_PATH_NOT_FOUND;
  std::string root = m.DriveHostFolder(drive);
  struct stat st;
  if (root.empty() || Host().stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_NOT_READY;
  if (d->capacityBytes || d->readOnly()) {
    if (d->readOnly()) {
      // Nothing is free on it; only a total without a capacity to give needs its files counted.
      freeBytes = 0;
      totalBytes = d->capacityBytes;
      if (!d->capacityBytes && wantTotal) {
        auto& s = Usage();
        std::lock_guard lock(s.mutex);
        totalBytes = Rounded(UsedLocked(s, *d), d->clusterBytes);
      }
    } else {
      auto& s = Usage();
      std::lock_guard lock(s.mutex);
      uint64_t used = UsedLocked(s, *d);
      totalBytes = d->capacityBytes;
      freeBytes = used < d->capacityBytes ? d->capacityBytes - used : 0;
    }
    return ERROR_SUCCESS;
  }
  struct statvfs vfs;
  if (Host().statvfs(root.c_str(), &vfs) != 0) return ERROR_NOT_READY;
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return ERROR_SUCCESS;
}

}  // namespace qx7::machine
