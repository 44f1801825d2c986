/*
 * Opens the log, appends one line and closes it again on each call, so no descriptor outlives the
 * call.
 */
#include "state_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

void AppendStateLog(const std::string& name, const std::string& line) {
  std::string dir = Machine::Current().imageDir() + "/state";
  MakeHostDirs(dir);
  std::string path = dir + "/" + name + ".log";
  int fd = Host().open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) ThrowHostError("open", path, errno);
  std::string text = line + "\n";
  ssize_t n = Host().write(fd, text.data(), text.size());
  // Kept before close, which may overwrite errno.
  int err = errno;
  Host().close(fd);
  // A short write sets no errno, so it is reported as EIO.
  if (n != static_cast<ssize_t>(text.size())) ThrowHostError("write", path, n < 0 ? err : EIO);
}

}  // namespace qx7::machine
