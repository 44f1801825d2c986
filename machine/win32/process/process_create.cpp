// CreateProcessA and the calls on process handles. The child is a host process running the
// ELF program of the image; it gets the same machine through the host environment and the
// rest (command line, current directory, Windows environment) through a handover file
// descriptor, and it reports its 32-bit exit code through a pipe (see program_entry.h).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/kernel/environment.h"
#include "win32/files/file_system.h"
#include "win32/process.h"
#include "win32/process/process_child.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

extern char** environ;

namespace qx7::machine {

namespace {

const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Closes the file descriptors it holds when it goes out of scope.
struct FdSet {
  std::vector<int> fds;
  ~FdSet() {
    for (int fd : fds)
      if (fd >= 0) Host().close(fd);
  }
  int Add(int fd) {
    fds.push_back(fd);
    return fd;
  }
  // Gives up ownership of fd (the caller keeps it open).
  void Release(int fd) {
    for (int& f : fds)
      if (f == fd) f = -1;
  }
};

// A copy of fd numbered 10 or above, so that placing the child's fds 3 and 4 cannot clobber it.
int HighCopy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 10); }

std::string BlockOf(const char* block) {
  size_t len = 0;
  while (block[len] != '\0') len += std::strlen(block + len) + 1;
  if (len == 0) return std::string("\0\0", 2);
  return std::string(block, len + 1);
}

bool HasHostVariable(const char* entry, const char* name) {
  size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The child's host environment: this process's, less the variables of one run (the fault
// plan) and of this process's own handover, plus the handover of the child.
std::vector<std::string> ChildHostEnvironment(const std::string& imageDir) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (HasHostVariable(*e, "QX7_FAULTS") || HasHostVariable(*e, kMachineVariable) ||
        HasHostVariable(*e, kHandoverFdVariable) || HasHostVariable(*e, kExitFdVariable))
      continue;
    env.emplace_back(*e);
  }
  env.push_back(std::string(kMachineVariable) + "=" + imageDir);
  env.push_back(std::string(kHandoverFdVariable) + "=" + std::to_string(kHandoverFd));
  env.push_back(std::string(kExitFdVariable) + "=" + std::to_string(kExitFd));
  return env;
}

std::string AbsoluteHostPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return buf;
  return path;
}

// The image has no execute bit; a program file gets the host's when it is started.
void MarkExecutable(const std::string& host) {
  struct stat st;
  if (Host().stat(host.c_str(), &st) != 0 || (st.st_mode & S_IXUSR)) return;
  mode_t mode = st.st_mode & 07777;
  mode |= S_IXUSR | ((mode & S_IRGRP) ? S_IXGRP : 0) | ((mode & S_IROTH) ? S_IXOTH : 0);
  Host().chmod(host.c_str(), mode);
}

DWORD SpawnErrorToWin32(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EACCES: case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM: case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return HostErrorToWin32(err);
  }
}

struct SpawnRequest {
  std::string host;                // the program's host file
  Handover handover;
  bool console = true;             // false: no terminal (DETACHED_PROCESS, CREATE_NEW_CONSOLE)
};

// Starts the child. Returns a Win32 code; on success child holds it.
DWORD Spawn(const SpawnRequest& request, std::shared_ptr<ChildProcess>& child) {
  FdSet fds;
  std::string data = EncodeHandover(request.handover);
  int memfd = fds.Add(static_cast<int>(::memfd_create("qx7-handover", MFD_CLOEXEC)));
  if (memfd < 0) return HostErrorToWin32(errno);
  for (size_t done = 0; done < data.size();) {
    ssize_t n = Host().write(memfd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HostErrorToWin32(errno);
    done += static_cast<size_t>(n);
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return HostErrorToWin32(errno);
  fds.Add(pipeFds[0]);
  fds.Add(pipeFds[1]);
  int handoverFd = fds.Add(HighCopy(memfd));
  int reportWrite = fds.Add(HighCopy(pipeFds[1]));
  int reportRead = fds.Add(HighCopy(pipeFds[0]));
  if (handoverFd < 0 || reportWrite < 0 || reportRead < 0) return HostErrorToWin32(errno);
  ::fcntl(reportRead, F_SETFL, O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, handoverFd, kHandoverFd);
  posix_spawn_file_actions_adddup2(&actions, reportWrite, kExitFd);
  if (!request.console) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else of this process reaches the child, whatever was opened without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&actions, kExitFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (!request.console) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> env = ChildHostEnvironment(AbsoluteHostPath(Machine::Current().imageDir()));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = request.host;
  char* argv[] = {argv0.data(), nullptr};

  pid_t pid = -1;
  int err = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    err = ProcessHost().spawn(&pid, request.host.c_str(), &actions, &attributes, argv, envp.data());
    // A program file just written may still be open for writing in a process being started.
    if (err != ETXTBSY) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) return SpawnErrorToWin32(err);

  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  fds.Release(reportRead);
  child = std::make_shared<ChildProcess>(pid, pidfd, reportRead);
  return ERROR_SUCCESS;
}

std::shared_ptr<ChildProcess> WaitableChild(HANDLE handle) {
  if (auto p = LookupHandle<ProcessObject>(handle)) return p->child;
  if (auto t = LookupHandle<ThreadObject>(handle)) return t->child;
  return nullptr;
}

}  // namespace

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
  ApiCall call("CreateProcessA", {{"applicationName", applicationName},
                                  {"commandLine", commandLine},
                                  {"creationFlags", creationFlags},
                                  {"currentDirectory", currentDirectory}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!startupInfo || !processInformation || (!applicationName && !commandLine))
    return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if ((creationFlags & DETACHED_PROCESS) && (creationFlags & CREATE_NEW_CONSOLE))
    return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // A suspended or debugged child would need calls this machine does not have.
  if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS | CREATE_UNICODE_ENVIRONMENT))
    return call.Fail(FALSE, ERROR_NOT_SUPPORTED);

  std::string childDirectory;
  if (currentDirectory) {
    ResolvedPath dir;
    if (ResolvePath(currentDirectory, dir) != ERROR_SUCCESS || !dir.exists || !dir.isDirectory)
      return call.Fail(FALSE, ERROR_DIRECTORY);
    childDirectory = dir.path.Text();
  } else {
    childDirectory = CurrentDirectory().Text();
  }

  ResolvedPath program;
  if (applicationName) {
    // Used as given: a partial name is completed from the current directory, never searched.
    DWORD err = ResolvePath(applicationName, program);
    if (err != ERROR_SUCCESS) return call.Fail(FALSE, err);
    if (!program.exists || program.isDirectory)
      return call.Fail(FALSE, program.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  } else {
    DWORD firstError = ERROR_FILE_NOT_FOUND;
    bool found = false;
    auto candidates = ProgramCandidates(commandLine);
    for (size_t i = 0; i < candidates.size() && !found; ++i) {
      DWORD err = FindImageFile(candidates[i], program);
      if (err == ERROR_SUCCESS) found = true;
      else if (i == 0) firstError = err;
    }
    if (!found) return call.Fail(FALSE, firstError);
  }
  if (ElfKindOfFile(program.host) != ElfKind::kExecutable) return call.Fail(FALSE, ERROR_BAD_EXE_FORMAT);

  SpawnRequest request;
  request.host = program.host;
  request.console = !(creationFlags & (DETACHED_PROCESS | CREATE_NEW_CONSOLE));
  request.handover.programPath = program.path.Text();
  request.handover.commandLine = commandLine ? commandLine : applicationName;
  request.handover.currentDirectory = childDirectory;
  request.handover.environmentBlock =
      environment ? BlockOf(static_cast<const char*>(environment)) : CurrentEnvironmentBlock();

  // The child reads the image from disk: it must see every change made so far.
  try {
    Machine::Commit();
  } catch (const MachineError& e) {
    std::fprintf(stderr, "qx7 registry: %s\n", e.what());
    return call.Fail(FALSE, ERROR_REGISTRY_IO_FAILED);
  }
  MarkExecutable(program.host);
  std::shared_ptr<ChildProcess> child;
  DWORD err = Spawn(request, child);
  if (err != ERROR_SUCCESS) return call.Fail(FALSE, err);

  processInformation->hProcess = InsertHandle(std::make_shared<ProcessObject>(child));
  processInformation->hThread = InsertHandle(std::make_shared<ThreadObject>(child));
  processInformation->dwProcessId = static_cast<DWORD>(child->pid());
  processInformation->dwThreadId = static_cast<DWORD>(child->pid());
  return call.Succeed(TRUE);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  ApiCall call("WaitForSingleObject",
               {{"handle", reinterpret_cast<unsigned long long>(handle)}, {"milliseconds", milliseconds}});
  if (call.faulted()) return call.Fail(WAIT_FAILED);
  if (handle == kCurrentProcess || handle == kCurrentThread) {
    // The caller waits for its own end: it never comes. Without a limit that would hang for
    // good, so it is refused.
    if (milliseconds == INFINITE) return call.Fail(WAIT_FAILED, ERROR_INVALID_PARAMETER);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return call.Succeed(WAIT_TIMEOUT);
  }
  auto child = WaitableChild(handle);
  if (!child) return call.Fail(WAIT_FAILED, ERROR_INVALID_HANDLE);
  return call.Succeed(child->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  ApiCall call("GetExitCodeProcess", {{"process", reinterpret_cast<unsigned long long>(process)}});
  if (call.faulted()) return call.Fail(FALSE);
  std::shared_ptr<ChildProcess> child;
  if (process != kCurrentProcess) {
    auto object = LookupHandle<ProcessObject>(process);
    if (!object) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    child = object->child;
  }
  if (!exitCode) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  *exitCode = child && child->HasEnded() ? child->exitCode() : STILL_ACTIVE;
  return call.Succeed(TRUE);
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ApiCall call("GetExitCodeThread", {{"thread", reinterpret_cast<unsigned long long>(thread)}});
  if (call.faulted()) return call.Fail(FALSE);
  std::shared_ptr<ChildProcess> child;
  if (thread != kCurrentThread) {
    auto object = LookupHandle<ThreadObject>(thread);
    if (!object) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    child = object->child;
  }
  if (!exitCode) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  *exitCode = child && child->HasEnded() ? child->exitCode() : STILL_ACTIVE;
  return call.Succeed(TRUE);
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
  ApiCall call("TerminateProcess",
               {{"process", reinterpret_cast<unsigned long long>(process)}, {"exitCode", exitCode}});
  if (call.faulted()) return call.Fail(FALSE);
  if (process == kCurrentProcess) {
    call.Succeed(TRUE);
    throw ProcessExit{exitCode};
  }
  auto object = LookupHandle<ProcessObject>(process);
  if (!object) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!object->child->Terminate(exitCode)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  return call.Succeed(TRUE);
}

}
