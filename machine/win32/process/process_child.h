// A child process of this machine, behind its process and thread handles. The host process
// is watched through a pidfd; the exit code comes whole through a pipe the child's program
// entry writes at its end. A child whose handles are all closed before it has ended is
// handed to a reaper, so that no ended child stays behind as a zombie.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "win32/kernel/runtime.h"

namespace qx7::machine {

class ChildProcess {
 public:
  ChildProcess(pid_t pid, int pidfd, int reportFd);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to milliseconds (INFINITE: without limit) for the end. True when it has ended.
  bool Wait(DWORD milliseconds);
  bool HasEnded() { return Wait(0); }
  // The exit code once ended.
  DWORD exitCode();
  // Kills the child; its exit code becomes code. False when it has already ended.
  bool Terminate(DWORD code);

 private:
  // Caller holds mutex_. Collects the host status and the reported code.
  void Reap();

  std::mutex mutex_;
  pid_t pid_;
  int pidfd_;
  int reportFd_;
  bool ended_ = false;
  bool terminated_ = false;
  DWORD exitCode_ = 0;
};

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildProcess> process) : child(std::move(process)) {}
  const char* TypeName() const override { return "Process"; }
  std::shared_ptr<ChildProcess> child;
};

// The child's one thread: waiting on it waits for the process.
class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(std::shared_ptr<ChildProcess> process) : child(std::move(process)) {}
  const char* TypeName() const override { return "Thread"; }
  std::shared_ptr<ChildProcess> child;
};

}  // namespace qx7::machine
