#include "win32/process/process_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "image/host_file.h"
#include "win32/files/file_system.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"

namespace qx7::machine {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll(): -1 without a deadline.
int RemainingMs(bool infinite, Clock::time_point deadline) {
  if (infinite) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, int pidfd, int reportFd) : pid_(pid), pidfd_(pidfd), reportFd_(reportFd) {}

ChildProcess::~ChildProcess() {
  if (!ended_) {
    int status = 0;
    pid_t r = ProcessHost().waitpid(pid_, &status, WNOHANG);
    if (r == 0) {
      // Still running and nobody holds a handle: a reaper collects it when it ends.
      auto waitpidCall = ProcessHost().waitpid;
      pid_t pid = pid_;
      std::thread([waitpidCall, pid] {
        int st = 0;
        while (waitpidCall(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  if (pidfd_ >= 0) Host().close(pidfd_);
  if (reportFd_ >= 0) Host().close(reportFd_);
}

bool ChildProcess::Wait(DWORD milliseconds) {
  bool infinite = milliseconds == INFINITE;
  auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
  {
    std::lock_guard lock(mutex_);
    if (ended_) return true;
  }
  if (pidfd_ >= 0) {
    // The pidfd turns readable when the process has ended; the lock is not held meanwhile so
    // another thread may ask or terminate.
    for (;;) {
      pollfd p{pidfd_, POLLIN, 0};
      int r = ::poll(&p, 1, RemainingMs(infinite, deadline));
      if (r > 0) break;
      if (r == 0) return false;
      if (errno != EINTR) return false;
    }
    std::lock_guard lock(mutex_);
    if (!ended_) Reap();
    return true;
  }
  // Without pidfds, ask the host in short steps.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return true;
      int status = 0;
      pid_t r = ProcessHost().waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno == ECHILD)) {
        Reap();
        return true;
      }
    }
    int left = RemainingMs(infinite, deadline);
    if (left == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 || left > 5 ? 5 : left));
  }
}

void ChildProcess::Reap() {
  int status = 0;
  bool known = false;
  for (;;) {
    pid_t r = ProcessHost().waitpid(pid_, &status, 0);
    if (r == pid_) {
      known = true;
      break;
    }
    if (r < 0 && errno == EINTR) continue;
    break;  // collected already (the fallback's WNOHANG call, or a host that ignores SIGCHLD)
  }
  unsigned char bytes[4];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = Host().read(reportFd_, bytes + got, sizeof bytes - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ended_ = true;
  if (terminated_) {
    // TerminateProcess gave the code.
  } else if (got == sizeof bytes) {
    exitCode_ = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
  } else if (known && WIFEXITED(status)) {
    exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (known && WIFSIGNALED(status)) {
    exitCode_ = QX7_EXIT_SIGNALLED | static_cast<DWORD>(WTERMSIG(status));
  } else {
    exitCode_ = QX7_EXIT_SIGNALLED;
  }
  // The child may have written files of the image behind this process's back.
  if (Machine::IsBooted()) {
    InvalidateDriveUsage();
    DropFolderListings();
    RenewHostFileChecks();
  }
}

DWORD ChildProcess::exitCode() {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

bool ChildProcess::Terminate(DWORD code) {
  if (Wait(0)) return false;
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  if (ProcessHost().kill(pid_, SIGKILL) != 0) return false;
  terminated_ = true;
  exitCode_ = code;
  return true;
}

}  // namespace qx7::machine
