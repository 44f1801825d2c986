// One setup at a time per image: the host program of the setup holds this lock on the image
// for its whole run, as setups on Windows hold a named mutex. The lock is a flock of
// IMAGE/state/setup.lock, so it goes with the process that held it, however that ends; the
// file keeps the holder's process id for the message of the next one.
#pragma once

#include <memory>
#include <string>

namespace qx7::machine {

class ImageLock {
 public:
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Takes the lock of the image at imageDir without waiting. Null when another process
  // holds it (holder then names it, "process 1234") or the lock file cannot be made
  // (holder then says why).
  static std::unique_ptr<ImageLock> TryAcquire(const std::string& imageDir, std::string& holder);

 private:
  explicit ImageLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qx7::machine
