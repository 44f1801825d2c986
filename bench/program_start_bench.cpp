// The start of a product program: CreateProcessA of QX7PERFI.EXE /u (a run that finds no
// counters to remove and exits at once, so nearly all of it is the start: the host's exec,
// the loader, the machine's boot in the child, its shutdown) and the wait for its end, from a
// booted machine whose D: is the folder of the built product programs. Beside it, for the
// floor, the host starting /bin/true, and this bench with --nothing (a C++ program loading
// libqx7machine that exits before any boot), with posix_spawn. Figures are medians over the
// rounds of wall time and of the children's CPU time per start, rounds alternating.
//
//   bench_program_start_bench [STARTS [ROUNDS]]     (default 200 starts, 5 rounds)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "image/image_create.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qx7::machine;
using qx7::bench::Clock;
using qx7::bench::Median;
using qx7::bench::Seconds;

namespace {

double ChildrenCpu() { return qx7::bench::CpuSecondsOf(RUSAGE_CHILDREN); }

struct Figures {
  std::vector<double> wall, cpu;  // seconds per start, one entry a round
};

// Runs start() count times; adds the round's wall and children's CPU time per start.
template <class Start>
bool Round(Figures& f, int count, Start start) {
  double cpu = ChildrenCpu();
  auto t = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!start()) return false;
  f.wall.push_back(std::chrono::duration<double>(Clock::now() - t).count() / count);
  f.cpu.push_back((ChildrenCpu() - cpu) / count);
  return true;
}

bool HostStart(const std::string& path, const char* argument) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  if (argument) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ProgramStart() {
  char line[] = "D:\\QX7PERFI.EXE /u";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &start, &process))
    return false;
  DWORD code = 1;
  bool ok = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &code) && code == 0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok;
}

void Print(const char* what, const Figures& f) {
  std::printf("  %-44s %8.3f ms  %8.3f ms\n", what, Median(f.wall) * 1e3, Median(f.cpu) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--nothing") == 0) return 0;
  int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path product = bin / "product";
  if (!fs::exists(product / "QX7PERFI.EXE")) {
    std::fprintf(stderr, "needs %s (build everything first)\n", (product / "QX7PERFI.EXE").c_str());
    return 1;
  }
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/qx7start-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string image = dir + "/image";
  CreateOptions options;
  options.mediumHostDir = fs::canonical(product).string();
  options.fastClock = true;
  CreateImage(image, options);
  Machine::Boot(image);

  Figures program, bare, cxx;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  bool ok = true;
  for (int r = 0; r < rounds && ok; ++r) {
    ok = Round(program, starts, ProgramStart) &&
         Round(bare, starts, [] { return HostStart("/bin/true", nullptr); }) &&
         Round(cxx, starts, [&] { return HostStart(self, "--nothing"); });
  }
  Machine::Shutdown();
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!ok) {
    std::fprintf(stderr, "a start failed\n");
    return 1;
  }
  std::printf("program start, %d starts in each of %d alternating rounds (medians per start)\n", starts, rounds);
  std::printf("  %-44s %11s  %11s\n", "", "wall", "child CPU");
  Print("CreateProcessA of QX7PERFI.EXE /u and wait", program);
  Print("posix_spawn of /bin/true and wait", bare);
  Print("posix_spawn of this bench, loaded, no boot", cxx);
  std::printf("  QX7PERFI /u above the loaded bench: %.3f ms wall, %.3f ms child CPU a start\n",
              (Median(program.wall) - Median(cxx.wall)) * 1e3, (Median(program.cpu) - Median(cxx.cpu)) * 1e3);
  return 0;
}
