// The setup's wait for the web component's setup: the poll for the completion file, run on a
// machine with the real clock for a number of polls that never see the file (the wait of a
// web setup that takes long). Goal: the setup's CPU time stays under 2% of the wall time of
// the wait, i.e. each poll sleeps instead of spinning; the poll's real length is printed too.
//
// The figure is the best of a few rounds, since other work on the computer (builds, tests)
// adds to the CPU time any sleeping process is charged for waking up. Beside it: a bare loop
// of 1 ms sleeps measured the same way (the floor no poll goes below), and the CPU each poll
// costs above that floor (the setup's own work: the queue look, the file check, the calls).
//
//   bench_web_setup_wait_bench [POLLS [ROUNDS]]     (default 1000 polls, 5 rounds)
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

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

struct Round {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds
  double ratio() const { return wall > 0 ? cpu / wall : 0; }
};

template <class Body>
Round Measure(Body body) {
  Round r;
  double cpu = CpuSeconds();
  auto start = Clock::now();
  body();
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = CpuSeconds() - cpu;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  long polls = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char tmpl[] = "/tmp/qx7webwait-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  CreateOptions options;
  options.fastClock = false;  // the wait must really pass
  CreateImage(dir + "/m", options);
  Machine::Boot(dir + "/m");
  CreateDirectoryA("C:\\qx7www", nullptr);

  Round best, floor;
  bool seen = false;
  for (int i = 0; i < rounds; ++i) {
    Round wait = Measure([&] { seen = qx7::setup::PollForCompletion("C:\\qx7www\\done.out", polls) || seen; });
    Round bare = Measure([&] {
      for (long p = 0; p < polls; ++p) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (i == 0 || wait.ratio() < best.ratio()) best = wait;
    if (i == 0 || bare.ratio() < floor.ratio()) floor = bare;
  }

  Machine::Shutdown();
  std::filesystem::remove_all(dir);
  double perPoll = best.cpu * 1e6 / static_cast<double>(polls);
  double floorPerPoll = floor.cpu * 1e6 / static_cast<double>(polls);
  std::printf("wait of %ld polls (best of %d): wall %.3f s (%.3f ms a poll), CPU %.4f s (%.1f us a poll)%s\n", polls,
              rounds, best.wall, best.wall * 1e3 / static_cast<double>(polls), best.cpu, perPoll,
              seen ? " (the file was seen: no figure)" : "");
  std::printf("bare 1 ms sleeps: CPU / wall %.2f%% (%.1f us a sleep); the poll's own work %.1f us a poll\n",
              floor.ratio() * 100, floorPerPoll, perPoll - floorPerPoll);
  std::printf("CPU / wall %.2f%% (goal: under 2%%)  %s\n", best.ratio() * 100,
              !seen && best.ratio() < 0.02 ? "met" : "MISSED");
  return 0;
}
