// The setup's wait for the web component's setup: the poll for the completion file, run on a
// machine with the real clock for a number of polls that never see the file (the wait of a
// web setup that takes long). Goal: the setup's CPU time stays under 2% of the wall time of
// the wait, i.e. each poll sleeps instead of spinning; the poll's real length is printed too.
//
//   bench_web_setup_wait_bench [POLLS]     (default 2000 polls)
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/image_create.h"
#include "setup/driver/web_setup.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using namespace qx7::machine;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  long polls = argc > 1 ? std::atol(argv[1]) : 2000;
  char tmpl[] = "/tmp/qx7webwait-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  CreateOptions options;
  options.fastClock = false;  // the wait must really pass
  CreateImage(dir + "/m", options);
  Machine::Boot(dir + "/m");
  CreateDirectoryA("C:\\qx7www", nullptr);

  double cpu = CpuSeconds();
  auto start = Clock::now();
  bool seen = qx7::setup::PollForCompletion("C:\\qx7www\\done.out", polls);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  cpu = CpuSeconds() - cpu;

  Machine::Shutdown();
  std::filesystem::remove_all(dir);
  double ratio = wall > 0 ? cpu / wall : 0;
  std::printf("wait of %ld polls: wall %.3f s (%.3f ms a poll), CPU %.4f s%s\n", polls, wall, wall * 1e3 / polls,
              cpu, seen ? " (the file was seen: no figure)" : "");
  std::printf("CPU / wall %.2f%% (goal: under 2%%)  %s\n", ratio * 100, !seen && ratio < 0.02 ? "met" : "MISSED");
  return 0;
}
