// The lock of a hive's folder: exclusive while a commit reads and patches or replaces a hive,
// shared while a hive is read, so that no process of the image reads a hive half-patched or
// commits over another's changes unseen. A process that holds the folder's lock already (a
// hive reloaded inside its own commit, a call run under the shared lock) takes it again
// without blocking on itself; an exclusive lock inside a shared one makes the held lock
// exclusive until it ends. Without a lockable folder the work goes ahead unlocked.
#pragma once

#include <string>

namespace qx7::machine::reg {

// The folder a hive file lives in.
std::string HiveFolderOf(const std::string& hivePath);

class HiveFolderLock {
 public:
  enum Mode { kShared, kExclusive };
  HiveFolderLock(const std::string& folder, Mode mode);
  ~HiveFolderLock();
  HiveFolderLock(const HiveFolderLock&) = delete;
  HiveFolderLock& operator=(const HiveFolderLock&) = delete;
  // Makes the held lock exclusive (another process may take its turn in between); a nested
  // lock gives it back as it was when it ends.
  void Upgrade();

 private:
  std::string folder_;
  int fd_ = -1;        // our own descriptor; -1 when nested in a lock of this process or unlocked
  bool nested_ = false;
  bool upgraded_ = false;  // a nested lock that made the held lock exclusive
};

}  // namespace qx7::machine::reg
