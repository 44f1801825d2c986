#include "win32/registry/hive_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "image/host_file.h"

namespace qx7::machine::reg {

namespace {

struct Held {
  int depth = 0;
  bool exclusive = false;
  int fd = -1;  // the outermost lock's descriptor: flock locks belong to one open description,
                // so a second descriptor of ours would wait for the first
};

std::mutex g_mutex;
std::map<std::string, Held>& HeldFolders() {
  static std::map<std::string, Held> held;
  return held;
}

bool Flock(int fd, int op) {
  while (Host().flock(fd, op) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::string HiveFolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

HiveFolderLock::HiveFolderLock(const std::string& folder, Mode mode) : folder_(folder) {
  {
    std::lock_guard guard(g_mutex);
    auto it = HeldFolders().find(folder);
    if (it != HeldFolders().end() && it->second.depth > 0) {
      ++it->second.depth;
      nested_ = true;
    }
  }
  if (nested_) {
    if (mode == kExclusive) Upgrade();
    return;
  }
  fd_ = Host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd_ < 0) return;
  if (!Flock(fd_, mode == kExclusive ? LOCK_EX : LOCK_SH)) {
    Host().close(fd_);
    fd_ = -1;
    return;
  }
  std::lock_guard guard(g_mutex);
  HeldFolders()[folder] = Held{1, mode == kExclusive, fd_};
}

void HiveFolderLock::Upgrade() {
  if (!nested_ && fd_ < 0) return;
  std::lock_guard guard(g_mutex);
  Held& held = HeldFolders()[folder_];
  if (held.exclusive || held.fd < 0) return;
  // The shared lock is given up and the exclusive one taken (not atomically: a writer may
  // come in between, which is why whoever upgrades reads the hive's state afterwards).
  if (!Flock(held.fd, LOCK_EX)) return;
  held.exclusive = true;
  upgraded_ = nested_;
}

HiveFolderLock::~HiveFolderLock() {
  if (nested_) {
    std::lock_guard guard(g_mutex);
    Held& held = HeldFolders()[folder_];
    --held.depth;
    if (upgraded_ && held.fd >= 0) {
      Flock(held.fd, LOCK_SH);  // back to what the outer lock holds
      held.exclusive = false;
    }
    return;
  }
  if (fd_ < 0) return;
  {
    std::lock_guard guard(g_mutex);
    HeldFolders().erase(folder_);
  }
  Host().flock(fd_, LOCK_UN);
  Host().close(fd_);
}

}  // namespace qx7::machine::reg
