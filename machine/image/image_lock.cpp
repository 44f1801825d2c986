/*
 * Holds an exclusive lock on one image for as long as the returned object lives. TryAcquire wins
 * the lock first and only then writes its process id into the file, where a refused rival reads it
 * to name the holder. Closing the descriptor in the destructor gives the lock back.
 */
#include "image/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/host_file.h"

namespace qx7::machine {

ImageLock::~ImageLock() {
  // Empties the file before the lock goes, so a stale process id never names a runner.
  Host().ftruncate(fd_, 0);
  Host().close(fd_);
}

std::unique_ptr<ImageLock> ImageLock::TryAcquire(const std::string& imageDir, std::string& holder) {
  std::string state = imageDir + "/state";
  if (Host().mkdir(state.c_str(), 0777) != 0 && errno != EEXIST) {
    holder = "cannot make " + state + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string path = state + "/setup.lock";
  // No O_TRUNC here: the open comes before the lock, so truncating would wipe the id of a current
  // holder.
  int fd = Host().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    holder = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (Host().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as the pread below may change errno.
    int e = errno;
    char text[32] = "";
    ssize_t n = Host().pread(fd, text, sizeof text - 1, 0);
    std::string pid = n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    holder = e == EWOULDBLOCK ? (pid.empty() ? std::string("another process") : "process " + pid)
                              : "cannot lock " + path + ": " + std::strerror(e);
    Host().close(fd);
    return nullptr;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  // Without this, 99 written over a leftover 12345 would leave a stray 45 on a second line.
  Host().ftruncate(fd, 0);
  WriteHostAt(fd, pid.data(), pid.size(), 0);
  return std::unique_ptr<ImageLock>(new ImageLock(fd));
}

}  // namespace qx7::machine
