#include "win32/process/program_entry.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "image/paths.h"
#include "win32/kernel/environment.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

struct Launch {
  std::string imageDir;
  std::optional<Handover> handover;   // absent when started directly
  std::vector<std::string> arguments; // the host arguments after "--machine DIR"
  int exitFd = -1;
};

int FdFromVariable(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  if (*end || fd < 0 || fd > INT_MAX) return -1;
  return ::fcntl(static_cast<int>(fd), F_GETFD) < 0 ? -1 : static_cast<int>(fd);
}

std::optional<Handover> ReadHandover(int fd) {
  std::string data;
  char buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = Host().pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return DecodeHandover(data);
}

// Reads what the parent handed over (or the "--machine DIR" arguments) and removes the
// handover from the host environment, so nothing this program starts sees it.
std::optional<Launch> TakeLaunch(int argc, char** argv) {
  Launch launch;
  const char* machine = std::getenv(kMachineVariable);
  if (machine && *machine) {
    launch.imageDir = machine;
    int handoverFd = FdFromVariable(kHandoverFdVariable);
    if (handoverFd >= 0) {
      launch.handover = ReadHandover(handoverFd);
      Host().close(handoverFd);
    }
    launch.exitFd = FdFromVariable(kExitFdVariable);
    if (launch.exitFd >= 0) ::fcntl(launch.exitFd, F_SETFD, FD_CLOEXEC);
    for (int i = 1; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  } else if (argc >= 3 && std::strcmp(argv[1], "--machine") == 0) {
    launch.imageDir = argv[2];
    for (int i = 3; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  } else {
    return std::nullopt;
  }
  ::unsetenv(kMachineVariable);
  ::unsetenv(kHandoverFdVariable);
  ::unsetenv(kExitFdVariable);
  return launch;
}

// The Windows path of this program when its file lies in the image, else its bare name.
std::string OwnProgramPath(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string host = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0 ? argv0 : "");
  WinPath win;
  if (HostToWinPath(host, win)) return win.Text();
  size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

void Report(int exitFd, UINT code) {
  if (exitFd < 0) return;
  // A parent that closed its handles no longer reads: that must not kill the program.
  ::signal(SIGPIPE, SIG_IGN);
  unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                            static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  for (size_t done = 0; done < sizeof bytes;) {
    ssize_t n = Host().write(exitFd, bytes + done, sizeof bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  Host().close(exitFd);
}

}  // namespace

int RunProgram(int argc, char** argv, ProgramMainFunction programMain) {
  auto launch = TakeLaunch(argc, argv);
  if (!launch) {
    std::fprintf(stderr, "usage: %s --machine IMAGE-DIR [ARGUMENTS]\n", argc > 0 ? argv[0] : "program");
    return 2;
  }
  try {
    if (launch->handover) Machine::Boot(launch->imageDir, launch->handover->environmentBlock);
    else Machine::Boot(launch->imageDir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", e.what());
    Report(launch->exitFd, QX7_EXIT_MACHINE_FAILURE);
    return 1;
  }

  ProcessStartup startup;
  if (launch->handover) {
    startup.programPath = launch->handover->programPath;
    startup.commandLine = launch->handover->commandLine;
    SetCurrentDirectoryPath(launch->handover->currentDirectory);
  } else {
    startup.programPath = OwnProgramPath(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> words{startup.programPath};
    words.insert(words.end(), launch->arguments.begin(), launch->arguments.end());
    startup.commandLine = JoinCommandLine(words);
  }
  SetProcessStartup(startup);

  UINT code = 0;
  bool failed = false;
  try {
    code = static_cast<UINT>(programMain(CurrentProcessStartup().commandLine.c_str()));
  } catch (const ProcessExit& exit) {
    code = exit.code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", e.what());
    failed = true;
  }
  try {
    Machine::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", e.what());
    failed = true;
  }
  if (failed) code = QX7_EXIT_MACHINE_FAILURE;
  Report(launch->exitFd, code);
  return static_cast<int>(code & 0xFF);
}

}  // namespace qx7::machine
